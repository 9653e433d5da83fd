// A run that fails part-way: an objective that throws, the run abort of the layers above, and
// trace and report files that cannot be written.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::TempFile;

constexpr int kPoints = 10;
// Five steps of ten points on [-1, 1]^2 come this close to the minimum 0 at (0.3, 0.3).
constexpr double kNearMinimum = 0.1;

// Throws or aborts at call number g_failAt; counts every call it gets.
enum class Failure { kThrow, kAbort };
int g_calls = 0;
int g_failAt = 0;
Failure g_failure = Failure::kThrow;

double FailingSphere(double* x, int n) {
  if (++g_calls == g_failAt) {
    if (g_failure == Failure::kAbort) TovAbortRun();
    throw std::runtime_error("objective failed");
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (x[i] - 0.3) * (x[i] - 0.3);
  return sum;
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

void Configure(CTovSearcher& s, const char* trace) {
  s.AddArg(-1.0, 1.0);
  s.AddArg(-1.0, 1.0);
  s.m_fun = FailingSphere;
  s.m_maxPoints = kPoints;
  s.m_maxSteps = 5;
  s.m_scenario = 2;
  s.m_seed = 7;
  s.m_log = 1;
  s.m_logName = trace;
}

// The evaluations of the first run with this seed: the initial points, then the first step,
// then the line search that follows it.
constexpr int kFirstStepCall = kPoints + 1;
constexpr int kFirstLineCall = 2 * kPoints + 1;

struct Phase {
  const char* name;
  int failAt;
  bool pointsKept;  // the initial points survive the failure
};

const Phase kPhases[] = {
    {"first initial point", 1, false},
    {"an initial point", 4, false},
    {"a step", kFirstStepCall + 3, true},
    {"the line search", kFirstLineCall + 2, true},
};

TEST(SearchFailure, LineSearchCallsFollowTheFirstStep) {
  // The phase table above relies on the line search starting right after the first step.
  TempFile trace("trace.txt");
  CTovSearcher s;
  Configure(s, trace.c_str());
  s.m_maxSteps = 1;
  g_calls = 0;
  g_failAt = 0;
  s.Find(nullptr);
  EXPECT_GT(g_calls, kFirstLineCall);
}

TEST(SearchFailure, AnObjectiveThatThrowsLeavesASearcherThatRunsAgain) {
  for (const Phase& phase : kPhases) {
    SCOPED_TRACE(phase.name);
    TempFile trace("trace.txt");
    const int descriptors = OpenDescriptors();
    CTovSearcher s;
    Configure(s, trace.c_str());
    g_calls = 0;
    g_failAt = phase.failAt;
    g_failure = Failure::kThrow;
    EXPECT_THROW(s.Find(nullptr), std::runtime_error);
    EXPECT_EQ(g_calls, phase.failAt);
    EXPECT_EQ(s.m_calls, phase.failAt - 1);  // what returned a value
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(s.m_fileLog.m_file, nullptr);
    EXPECT_EQ(s.m_points.size(), phase.pointsKept ? std::size_t{kPoints} : 0u);
    if (!phase.pointsKept) {
      EXPECT_EQ(s.m_minFun, 1.7e308);
    }

    // The next run goes on (or starts afresh) and finds the minimum.
    g_failAt = 0;
    EXPECT_EQ(s.Find(nullptr), 1);
    EXPECT_EQ(s.m_points.size(), std::size_t{kPoints});
    EXPECT_EQ(s.m_steps, 5);
    EXPECT_LT(s.m_minFun, kNearMinimum);
    EXPECT_EQ(s.m_center.m_value, s.m_minFun);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    s.ClearAll();
    EXPECT_TRUE(s.m_points.empty());
  }
}

TEST(SearchFailure, TheRunAbortEndsTheRunWithinOneEvaluationInEveryPhase) {
  for (const Phase& phase : kPhases) {
    SCOPED_TRACE(phase.name);
    TempFile trace("trace.txt");
    tov_testing::Host host;
    CTovSearcher s;
    Configure(s, trace.c_str());
    g_calls = 0;
    g_failAt = phase.failAt;
    g_failure = Failure::kAbort;
    s.Find(&host.info);  // returns normally
    EXPECT_EQ(g_calls, phase.failAt);
    EXPECT_EQ(s.m_calls, phase.failAt - 1);
    EXPECT_EQ(s.m_steps, 0);
    EXPECT_EQ(host.info.state, 0);  // neither converged nor stopped by the host
    EXPECT_EQ(s.m_fileLog.m_file, nullptr);
    EXPECT_EQ(s.m_points.size(), phase.pointsKept ? std::size_t{kPoints} : 0u);
    g_failAt = 0;
    s.Find(nullptr);
    EXPECT_EQ(s.m_steps, 5);
  }
}

TEST(SearchFailure, AnAbortInsideANestedSearchEndsOnlyThatSearch) {
  static int innerRuns = 0;
  g_calls = 0;
  g_failAt = 3;
  g_failure = Failure::kAbort;
  const FunPtr outer = [](double* x, int) -> double {
    CTovSearcher inner;
    inner.AddArg(-1.0, 1.0);
    inner.m_fun = FailingSphere;
    inner.m_maxPoints = 4;
    inner.m_maxSteps = 2;
    inner.m_seed = 3;
    inner.Find(nullptr);
    ++innerRuns;
    return x[0] * x[0];
  };
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.m_fun = outer;
  s.m_maxPoints = 3;
  s.m_maxSteps = 1;
  s.m_seed = 5;
  s.Find(nullptr);
  EXPECT_EQ(innerRuns, 6);
  EXPECT_EQ(s.m_calls, 6);
}

TEST(SearchFailure, ATraceOrReportThatCannotBeWrittenIsReportedAfterTheCall) {
  g_failAt = 0;
  CTovSearcher s;
  Configure(s, "/dev/full");
  s.Find(nullptr);
  EXPECT_EQ(s.m_traceError, ENOSPC);
  s.WriteResalt(nullptr, "/dev/full");
  EXPECT_EQ(s.m_reportError, ENOSPC);

  TempFile good("report.txt");
  s.m_logName = good.c_str();
  s.Find(nullptr);
  EXPECT_EQ(s.m_traceError, 0);
  s.WriteResalt(nullptr, good.c_str());
  EXPECT_EQ(s.m_reportError, 0);

  s.m_logName = "/no/such/dir/trace.txt";
  s.Find(nullptr);
  EXPECT_EQ(s.m_traceError, ENOENT);
  EXPECT_EQ(s.m_log, 0);  // the run goes on without its trace
  s.WriteResalt(nullptr, "/no/such/dir/report.txt");
  EXPECT_EQ(s.m_reportError, ENOENT);
}

}  // namespace
