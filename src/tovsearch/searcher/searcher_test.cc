#include "tovsearch/searcher/searcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "functions/test_functions.h"
#include "tovsearch/testing/search_fixtures.h"

namespace {

using tov_testing::TestSearcher;

constexpr double kNoValue = 1.7e308;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// A searcher with two arguments that has run a few steps.
void RunSmallSearch(CTovSearcher& searcher) {
  ASSERT_EQ(searcher.AddArg(-1.0, 1.0), 1);
  ASSERT_EQ(searcher.AddArg(0.0, 4.0), 1);
  searcher.m_fun = Sphere;
  searcher.m_maxPoints = 5;
  searcher.m_maxSteps = 3;
  searcher.m_scenario = 1;
  searcher.m_seed = 7;
  searcher.Find(nullptr);
}

TEST(Searcher, NewSearcherHasTheDefaults) {
  const CTovSearcher s;
  EXPECT_EQ(s.m_fun, nullptr);
  EXPECT_EQ(s.m_center.m_count, 0);
  EXPECT_EQ(s.m_center.m_value, 0.0);
  EXPECT_EQ(s.m_minFun, kNoValue);
  EXPECT_TRUE(s.m_args.empty());
  EXPECT_TRUE(s.m_points.empty());
  EXPECT_EQ(s.m_steps, 0);
  EXPECT_EQ(s.m_maxSteps, 0);
  EXPECT_EQ(s.m_maxPoints, 0);
  EXPECT_EQ(s.m_calls, 0);
  EXPECT_EQ(s.m_scenario, 0);
  EXPECT_EQ(s.m_decrease, 0.95);
  EXPECT_EQ(s.m_increase, 1.5);
  EXPECT_EQ(s.m_logName, nullptr);
  EXPECT_EQ(s.m_comment, nullptr);
  EXPECT_EQ(s.m_log, 0);
  EXPECT_EQ(s.m_fileLog.m_file, nullptr);
  EXPECT_EQ(s.m_seed, 0u);
}

struct AddArgCase {
  double min;
  double max;
  int result;
  double expectMin;  // shape of the added argument when result is 1
  double expectMax;
  double expectCur;
  double expectWidth;
};

TEST(Searcher, AddArgAcceptsFiniteBoundsAndRefusesTheRest) {
  const double big = std::numeric_limits<double>::max();
  const AddArgCase cases[] = {
      {0.0, 10.0, 1, 0.0, 10.0, 5.0, 10.0}, {-3.0, -3.0, 1, -3.0, -3.0, -3.0, 0.0},
      {2.0, 1.0, 1, 2.0, 2.0, 2.0, 0.0},   // reversed: collapses onto the first bound
      {-big, big, 0, 0.0, 0.0, 0.0, 0.0},  // width overflows
      {big, -big, 1, big, big, big, 0.0},  // reversed, so no width to overflow
      {kNaN, 1.0, 0, 0.0, 0.0, 0.0, 0.0},   {0.0, kNaN, 0, 0.0, 0.0, 0.0, 0.0},
      {-kInf, 0.0, 0, 0.0, 0.0, 0.0, 0.0},  {0.0, kInf, 0, 0.0, 0.0, 0.0, 0.0},
  };
  for (const AddArgCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "AddArg(" << c.min << ", " << c.max << ")");
    CTovSearcher s;
    ASSERT_EQ(s.AddArg(c.min, c.max), c.result);
    ASSERT_EQ(s.m_args.size(), c.result == 1 ? 1u : 0u);
    if (c.result == 0) continue;
    const CTovArg* arg = s.m_args[0];
    EXPECT_EQ(arg->m_min, c.expectMin);
    EXPECT_EQ(arg->m_max, c.expectMax);
    EXPECT_EQ(arg->m_cur, c.expectCur);
    EXPECT_EQ(arg->m_width, c.expectWidth);
  }
}

TEST(Searcher, ArgumentsKeepTheOrderOfTheCalls) {
  CTovSearcher s;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(s.AddArg(i, i + 1.0), 1);
  ASSERT_EQ(s.m_args.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.m_args[static_cast<unsigned>(i)]->m_min, i);
}

TEST(Searcher, AddArgAfterARunIsRefusedUntilClearAll) {
  CTovSearcher s;
  RunSmallSearch(s);
  ASSERT_FALSE(s.m_points.empty());
  EXPECT_EQ(s.AddArg(0.0, 1.0), 0);
  EXPECT_EQ(s.m_args.size(), 2u);
  s.ClearAll();
  EXPECT_EQ(s.AddArg(0.0, 1.0), 1);
}

TEST(Searcher, ClearAllOnANewSearcherChangesNothing) {
  TestSearcher s;
  s.ClearAll();
  EXPECT_EQ(s.m_minFun, kNoValue);
  EXPECT_EQ(s.m_decrease, 0.95);
  EXPECT_EQ(s.m_increase, 1.5);
  EXPECT_TRUE(s.m_args.empty());
  EXPECT_TRUE(s.m_points.empty());
  EXPECT_EQ(s.m_center.m_count, 0);
  EXPECT_FALSE(s.m_hasCenter);
}

TEST(Searcher, ClearAllAfterARunKeepsTheBestPointAndTheLogSettings) {
  TestSearcher s;
  const char* name = "/nonexistent-dir/trace.txt";
  const char* comment = "kept";
  s.m_logName = name;
  s.m_comment = comment;
  s.m_decrease = 0.5;
  s.m_increase = 3.0;
  RunSmallSearch(s);
  s.m_seed = 99;
  s.m_log = 5;
  const double best = s.m_center.m_value;
  ASSERT_EQ(s.m_center.m_count, 2);

  s.ClearAll();
  EXPECT_TRUE(s.m_args.empty());
  EXPECT_TRUE(s.m_points.empty());
  EXPECT_EQ(s.m_fun, nullptr);
  EXPECT_EQ(s.m_minFun, kNoValue);
  EXPECT_EQ(s.m_steps, 0);
  EXPECT_EQ(s.m_maxSteps, 0);
  EXPECT_EQ(s.m_maxPoints, 0);
  EXPECT_EQ(s.m_calls, 0);
  EXPECT_EQ(s.m_scenario, 0);
  EXPECT_EQ(s.m_decrease, 0.95);
  EXPECT_EQ(s.m_increase, 1.5);
  // Kept: the best point (no longer this problem's), the log settings, the comment, the seed.
  EXPECT_EQ(s.m_center.m_count, 2);
  EXPECT_EQ(s.m_center.m_value, best);
  EXPECT_FALSE(s.m_hasCenter);
  EXPECT_EQ(s.m_logName, name);
  EXPECT_EQ(s.m_comment, comment);
  EXPECT_EQ(s.m_log, 5);
  EXPECT_EQ(s.m_seed, 99u);
}

TEST(Searcher, CopiesOwnTheirArgumentsPointsAndBestPoint) {
  auto* original = new CTovSearcher;
  RunSmallSearch(*original);
  CTovSearcher copy(*original);
  CTovSearcher assigned;
  assigned.AddArg(5.0, 6.0);
  assigned = *original;

  for (const CTovSearcher* s : {&copy, &assigned}) {
    ASSERT_EQ(s->m_args.size(), 2u);
    ASSERT_EQ(s->m_points.size(), 5u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(s->m_args[i], original->m_args[i]);
    EXPECT_NE(s->m_center.m_args, original->m_center.m_args);
    EXPECT_EQ(s->m_minFun, original->m_minFun);
    EXPECT_EQ(s->m_calls, original->m_calls);
    EXPECT_EQ(s->m_fileLog.m_file, nullptr);
  }
  const double best = original->m_minFun;
  const double x0 = original->m_center.m_args[0];
  delete original;  // the copies stay whole (ASan would see a shared array)
  EXPECT_EQ(copy.m_center.m_args[0], x0);

  // A copy continues the search on its own.
  copy.m_maxSteps = 2;
  copy.Find(nullptr);
  EXPECT_LE(copy.m_minFun, best);
  EXPECT_EQ(copy.m_steps, 2);
}

TEST(Searcher, PrecisionIsComputedByTheFirstRunOfTheProcess) {
  // In a fresh process: 0 before any run, 2^-26.5 after one, even one that did not start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (CTovSearcher::m_eps != 0.0) std::exit(1);
        CTovSearcher s;
        s.Find(nullptr);  // no objective: the run does not start
        if (s.m_steps != 0) std::exit(2);
        if (CTovSearcher::m_eps != 1.0536712127723509e-08) std::exit(3);
        {
          CTovSearcher other;
          other.ClearAll();
        }
        std::exit(CTovSearcher::m_eps == 1.0536712127723509e-08 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Searcher, DestroyingASearcherClosesItsLog) {
  tov_testing::TempFile file("trace.txt");
  {
    CTovSearcher s;
    s.m_fileLog.m_name = file.c_str();
    ASSERT_EQ(s.m_fileLog.Open(), 1);
    s.m_fileLog.PutStr("tail");
  }
  const std::string text = tov_testing::ReadFile(file.path());
  EXPECT_EQ(tov_testing::AfterHeader(text), "tail");
}

}  // namespace
