// Evaluation beyond one point at a time: the host's data, the step's points on several threads
// and through the batch hook, the evaluation limit, and the pause after each step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::AfterHeader;
using tov_testing::Host;
using tov_testing::ReadFile;
using tov_testing::TempFile;

// A few microseconds of work per point: enough that a step of 20 points is shared out among
// the threads instead of staying on the calling thread.
double Work(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (x[i] - 0.3) * (x[i] - 0.3) + 0.1 * std::sin(7.0 * x[i]);
  volatile double sink = 0.0;
  for (int k = 0; k < 2000; ++k) sink = sink + 1e-12 * k;
  return sum;
}

double WorkFun(double* x, int n) { return Work(x, n); }

void WorkBatch(const double* const* points, int count, int n, double* values, void*) {
  for (int i = 0; i < count; ++i) values[i] = Work(points[i], n);
}

// What a run left behind, all of which must be the same for every way of evaluating.
struct Outcome {
  std::vector<double> centre;
  double value;
  double minFun;
  int steps;
  int calls;
  int state;
  std::string trace;
  std::string report;
  bool operator==(const Outcome&) const = default;
};

enum class Mode { kFun, kContext, kBatch };

Outcome RunWith(int scenario, int threads, Mode mode, int maxCalls = 0, int linePoints = 0) {
  TempFile trace("trace.txt");
  TempFile report("report.txt");
  Host host;
  CTovSearcher s;
  for (int i = 0; i < 3; ++i) s.AddArg(-1.0, 1.0 + i);
  switch (mode) {
    case Mode::kFun:
      s.m_fun = WorkFun;
      break;
    case Mode::kContext:
      s.m_funCtx = [](const double* x, int n, void*) { return Work(x, n); };
      break;
    case Mode::kBatch:
      s.m_batchFun = WorkBatch;
      break;
  }
  s.m_threads = threads;
  s.m_maxPoints = 20;
  s.m_maxSteps = 40;
  s.m_maxCalls = maxCalls;
  s.m_linePoints = linePoints;
  s.m_scenario = scenario;
  s.m_seed = 99;
  s.m_yieldMs = 0;
  s.m_log = 1;
  s.m_logName = trace.c_str();
  s.Find(&host.info);
  s.WriteResalt(nullptr, report.c_str());
  return {std::vector<double>(s.m_center.m_args, s.m_center.m_args + s.m_center.m_count),
          s.m_center.m_value,
          s.m_minFun,
          s.m_steps,
          s.m_calls,
          host.info.state,
          AfterHeader(ReadFile(trace.path())),
          AfterHeader(ReadFile(report.path()))};
}

TEST(SearchThreads, EveryThreadCountAndTheBatchHookGiveTheSameRunAsOneThread) {
  struct Way {
    const char* name;
    int threads;
    Mode mode;
  };
  const Way ways[] = {{"1 thread", 1, Mode::kFun},
                      {"2 threads", 2, Mode::kFun},
                      {"8 threads", 8, Mode::kFun},
                      {"hardware threads", -1, Mode::kFun},
                      {"8 threads with context", 8, Mode::kContext},
                      {"batch hook", 0, Mode::kBatch}};
  for (int scenario = 0; scenario <= 2; ++scenario) {
    const Outcome sequential = RunWith(scenario, 0, Mode::kFun);
    ASSERT_EQ(sequential.steps, 40);
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + ", scenario " + std::to_string(scenario));
      EXPECT_TRUE(RunWith(scenario, way.threads, way.mode) == sequential);
    }
  }
}

TEST(SearchThreads, AnEvaluationLimitIsExactAndTheSameForEveryThreadCount) {
  // Below the initial points, inside a step, at the end of a step, inside a line search.
  for (const int limit : {7, 20, 53, 60, 61, 300}) {
    for (const int scenario : {1, 2}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", scenario " + std::to_string(scenario));
      const Outcome sequential = RunWith(scenario, 0, Mode::kFun, limit);
      EXPECT_EQ(sequential.calls, limit);
      EXPECT_TRUE(RunWith(scenario, 8, Mode::kFun, limit) == sequential);
      EXPECT_TRUE(RunWith(scenario, 0, Mode::kBatch, limit) == sequential);
    }
  }
}

TEST(SearchThreads, ALineSearchInRoundsIsTheSameForEveryThreadCountAndTheHookAndCutExactly) {
  // No limit, a limit inside the first line search's rounds, and one further on.
  for (const int limit : {0, 47, 400}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const Outcome sequential = RunWith(2, 0, Mode::kFun, limit, 6);
    EXPECT_EQ(sequential.calls, limit > 0 ? limit : sequential.calls);
    EXPECT_TRUE(RunWith(2, 8, Mode::kFun, limit, 6) == sequential);
    EXPECT_TRUE(RunWith(2, 3, Mode::kContext, limit, 6) == sequential);
    EXPECT_TRUE(RunWith(2, 0, Mode::kBatch, limit, 6) == sequential);
  }
  // The rounds did run; one point a round is Brent's method, as 0 is.
  const Outcome brent = RunWith(2, 0, Mode::kFun);
  EXPECT_FALSE(RunWith(2, 0, Mode::kFun, 0, 6) == brent);
  EXPECT_TRUE(RunWith(2, 0, Mode::kFun, 0, 1) == brent);
}

TEST(SearchThreads, NoPauseChangesNothingButTheTime) {
  const Outcome paused = [] {
    TempFile trace("trace.txt");
    Host host;
    CTovSearcher s;
    s.AddArg(-1.0, 1.0);
    s.m_fun = WorkFun;
    s.m_maxPoints = 5;
    s.m_maxSteps = 20;
    s.m_scenario = 2;
    s.m_seed = 4;
    s.m_log = 1;
    s.m_logName = trace.c_str();
    EXPECT_EQ(s.m_yieldMs, 1);
    s.Find(&host.info);
    return Outcome{{},
                   s.m_center.m_value,
                   s.m_minFun,
                   s.m_steps,
                   s.m_calls,
                   host.info.state,
                   AfterHeader(ReadFile(trace.path())),
                   std::to_string(host.queue.Count())};
  }();
  TempFile trace("trace.txt");
  Host host;
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.m_fun = WorkFun;
  s.m_maxPoints = 5;
  s.m_maxSteps = 20;
  s.m_scenario = 2;
  s.m_seed = 4;
  s.m_log = 1;
  s.m_logName = trace.c_str();
  s.m_yieldMs = 0;
  s.Find(&host.info);
  const Outcome unpaused{{},
                         s.m_center.m_value,
                         s.m_minFun,
                         s.m_steps,
                         s.m_calls,
                         host.info.state,
                         AfterHeader(ReadFile(trace.path())),
                         std::to_string(host.queue.Count())};
  EXPECT_TRUE(unpaused == paused);
}

TEST(SearchThreads, TheContextReachesEveryEvaluationOnEveryThread) {
  struct Data {
    double offset = 0.25;
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
  } data;
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.AddArg(-1.0, 1.0);
  s.m_funCtx = [](const double* x, int n, void* context) {
    Data& d = *static_cast<Data*>(context);
    d.calls.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      d.threads.insert(std::this_thread::get_id());
    }
    // Dear points (a batch of 1.5 ms): a busy machine's late wake-ups still leave the pool's
    // threads points to take, where the caller would otherwise finish a cheap batch alone.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return Work(x, n) + d.offset;
  };
  s.m_context = &data;
  s.m_threads = 4;
  s.m_maxPoints = 30;
  s.m_maxSteps = 30;
  s.m_scenario = 2;
  s.m_seed = 8;
  s.Find(nullptr);
  EXPECT_EQ(data.calls.load(), s.m_calls);
  EXPECT_GT(data.threads.size(), 1u);
  EXPECT_GE(s.m_minFun, 0.25 - 0.2);  // the offset reached the values (sin term >= -0.1 each)
}

// Signals the stop event at call g_stopAt and counts every call, from any thread.
std::atomic<int> g_calls{0};
int g_stopAt = 0;
CTovEvent* g_stop = nullptr;
double StopAt(double* x, int n) {
  if (g_calls.fetch_add(1) + 1 == g_stopAt) g_stop->Set();
  return Work(x, n);
}

TEST(SearchThreads, AStopMidStepEndsStoppedWithTheExactCountAndNothingAfterwards) {
  for (const int threads : {0, 2, 8}) {
    SCOPED_TRACE(threads);
    Host host;
    CTovSearcher s;
    s.AddArg(-1.0, 1.0);
    s.m_fun = StopAt;
    s.m_threads = threads;
    s.m_maxPoints = 100;
    s.m_maxSteps = 50;
    s.m_scenario = 1;
    s.m_seed = 2;
    g_calls = 0;
    g_stopAt = 100 + 3 * 100 + 37;  // inside the fourth step
    g_stop = &host.stop;
    s.Find(&host.info);
    const int callsAtReturn = g_calls.load();
    EXPECT_EQ(host.info.state, STATE_STOPPED);
    EXPECT_EQ(s.m_steps, 3);
    EXPECT_EQ(s.m_calls, callsAtReturn);
    EXPECT_GE(s.m_calls, g_stopAt);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_calls.load(), callsAtReturn);  // nothing is evaluated after Find returns
  }
}

TEST(SearchThreads, ManySearchersWithTheirOwnPoolsRunAtOnce) {
  constexpr int kSearchers = 6;
  std::vector<CTovSearcher> searchers(kSearchers);
  std::vector<std::thread> hosts;
  for (int k = 0; k < kSearchers; ++k) {
    CTovSearcher& s = searchers[static_cast<unsigned>(k)];
    s.AddArg(-1.0, 1.0);
    s.AddArg(-1.0, 1.0);
    s.m_fun = WorkFun;
    s.m_threads = 3;
    s.m_maxPoints = 20;
    s.m_maxSteps = 30;
    s.m_scenario = 2;
    s.m_seed = 5;
    hosts.emplace_back([&s] { s.Find(nullptr); });
  }
  for (std::thread& t : hosts) t.join();
  for (const CTovSearcher& s : searchers) {
    EXPECT_EQ(s.m_minFun, searchers[0].m_minFun);
    EXPECT_EQ(s.m_calls, searchers[0].m_calls);
  }
}

TEST(SearchThreads, ACopyStartsItsOwnThreadsAndOutlivesTheOriginal) {
  auto* original = new CTovSearcher;
  original->AddArg(-1.0, 1.0);
  original->m_fun = WorkFun;
  original->m_threads = 4;
  original->m_maxPoints = 20;
  original->m_maxSteps = 5;
  original->m_seed = 3;
  original->Find(nullptr);
  CTovSearcher copy(*original);
  EXPECT_EQ(copy.m_threads, 4);
  delete original;  // ends the original's threads
  copy.m_maxSteps = 10;
  copy.Find(nullptr);
  EXPECT_EQ(copy.m_steps, 10);
  copy.ClearAll();
  EXPECT_EQ(copy.m_threads, 0);
  EXPECT_EQ(copy.m_yieldMs, 1);
  EXPECT_EQ(copy.m_funCtx, nullptr);
  EXPECT_EQ(copy.m_batchFun, nullptr);
  EXPECT_EQ(copy.m_maxCalls, 0);
}

TEST(SearchThreads, AnObjectiveMayRunASearchWithItsOwnThreads) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.m_funCtx = [](const double* x, int, void*) {
    CTovSearcher inner;
    inner.AddArg(-1.0, 1.0);
    inner.m_fun = WorkFun;
    inner.m_threads = 2;
    inner.m_maxPoints = 20;
    inner.m_maxSteps = 3;
    inner.m_seed = 1;
    inner.Find(nullptr);
    return inner.m_minFun + x[0] * x[0];
  };
  s.m_threads = 3;
  s.m_maxPoints = 12;
  s.m_maxSteps = 2;
  s.m_seed = 6;
  s.Find(nullptr);
  EXPECT_EQ(s.m_calls, 36);
  EXPECT_EQ(s.m_steps, 2);
}

TEST(SearchThreads, AnExceptionOnAPoolThreadReachesTheCallerAndTheSearcherRunsAgain) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.m_fun = [](double* x, int n) -> double {
    if (g_calls.fetch_add(1) + 1 == g_stopAt) throw std::runtime_error("bad point");
    return Work(x, n);
  };
  s.m_threads = 8;
  s.m_maxPoints = 40;
  s.m_maxSteps = 5;
  s.m_seed = 2;
  for (const int at : {17, 40 + 23}) {  // an initial point, a step
    g_calls = 0;
    g_stopAt = at;
    EXPECT_THROW(s.Find(nullptr), std::runtime_error);
    EXPECT_EQ(s.m_calls, g_calls.load() - 1);  // every call but the one that threw returned
    EXPECT_TRUE(s.m_points.empty() || s.m_points.size() == 40u);
  }
  g_stopAt = 0;
  s.Find(nullptr);
  EXPECT_EQ(s.m_steps, 5);
}

TEST(SearchThreads, ABatchValueTheHookLeavesUnsetIsNaNAndLoses) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.m_batchFun = [](const double* const* points, int count, int, double* values, void*) {
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(std::isnan(values[i]));
      if (i % 2 == 0) values[i] = points[i][0] * points[i][0];
    }
  };
  s.m_maxPoints = 10;
  s.m_maxSteps = 20;
  s.m_scenario = 1;
  s.m_seed = 1;
  EXPECT_EQ(s.Find(nullptr), 1);
  EXPECT_FALSE(std::isnan(s.m_minFun));
  EXPECT_EQ(s.m_calls, 10 + 20 * 10);
}

}  // namespace
