#include "tovsearch/linesearch/min_on_line.h"

#include <gtest/gtest.h>

#include <cfloat>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "functions/test_functions.h"

namespace {

constexpr double kMarker = 1.7e308;  // "no bound yet"
constexpr double kTol = 1e-5;        // the line search's tolerance
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Opens the protected members to the tests.
class LineSearch : public CTovMinOnLine {
 public:
  using CTovMinOnLine::CalcRangeArg;
  using CTovMinOnLine::FindMin;
  using CTovMinOnLine::fun;
};

// Makes `g` describe the line base + t * direction.
void SetLine(CTovGradient* g, const std::vector<double>& base,
             const std::vector<double>& direction) {
  g->m_point = CTovPoint(base.data(), static_cast<int>(base.size()), 0.0);
  delete[] g->m_grad;
  g->m_grad = new double[direction.size()];
  std::copy(direction.begin(), direction.end(), g->m_grad);
  g->m_count = static_cast<int>(direction.size());
}

// Owns arguments and offers them as the searcher's list of pointers.
class ArgList {
 public:
  explicit ArgList(const std::vector<std::pair<double, double>>& ranges) {
    for (const auto& [min, max] : ranges) {
      owned_.push_back(std::make_unique<CTovArg>(min, max));
      list_.push_back(owned_.back().get());
    }
  }
  const std::vector<CTovArg*>* List() const { return &list_; }

 private:
  std::vector<std::unique_ptr<CTovArg>> owned_;
  std::vector<CTovArg*> list_;
};

// (x0 - 0.6)^2 + (x1 - 0.4)^2
double Bowl(double* args, int) {
  return (args[0] - 0.6) * (args[0] - 0.6) + (args[1] - 0.4) * (args[1] - 0.4);
}

int g_evaluations = 0;
double CountedBowl(double* args, int count) {
  ++g_evaluations;
  return Bowl(args, count);
}

// A line on which fun(t) evaluates the objective at exactly t, inside a range wide enough to
// hold every interval the tests minimise on.
struct UnitLine {
  UnitLine() { SetLine(&gradient, {0.0}, {1.0}); }
  CTovGradient gradient;
  ArgList wide{{{-100, 100}}};
};

struct IntervalCase {
  const char* name;
  FunPtr fun;
  double a, b;
  double expected;
  double tolerance;  // how far from `expected` the result may be
  int calls;
};

// "about 5.96e-6 from the end" is tol/3 plus the method's steps: 1e-8 still tells a slip of
// one step of tol1 (3.3e-6) apart.
constexpr double kNearEnd = 1e-8;
// The parabola through three points of a quadratic lands on its vertex up to round-off.
constexpr double kVertex = 1e-12;

const IntervalCase kIntervalCases[] = {
    {"(t - 0.3)^2 on [-1, 1]", tov_functions::ShiftedSquare, -1, 1, 0.3, kVertex, 6},
    {"cos t on [0, 6]", tov_functions::Cosine, 0, 6, std::numbers::pi, 4e-8, 9},
    {"t on [0, 1]", tov_functions::Identity, 0, 1, 5.96e-6, kNearEnd, 25},
    {"constant on [0, 1] drifts to b", tov_functions::Constant5, 0, 1, 1 - 5.96e-6, kNearEnd, 25},
    {"(t - 0.3)^2 on [-0.25, 0.25]", tov_functions::ShiftedSquare, -0.25, 0.25, 0.25 - 4.47e-6,
     kNearEnd, 24},
    {"a = b", tov_functions::ShiftedSquare, 0.25, 0.25, 0.25, 0, 1},
    {"a > b returns the starting point", tov_functions::ShiftedSquare, 1, 0,
     1 - (3 - std::sqrt(5.0)) * 0.5, 0, 1},
};

void RunIntervalCase(const IntervalCase& c) {
  UnitLine line;
  LineSearch search;
  ASSERT_EQ(search.Init(line.wide.List(), &line.gradient, c.fun), 1);
  const double x = search.FindMin(c.a, c.b, kTol);
  EXPECT_NEAR(x, c.expected, c.tolerance);
  EXPECT_EQ(search.m_calls, c.calls);
}

TEST(FindMin, ReturnsTheKnownPointsAfterTheKnownEvaluationCounts) {
  for (const IntervalCase& c : kIntervalCases) {
    SCOPED_TRACE(c.name);
    RunIntervalCase(c);
  }
}

TEST(FindMin, AddsItsEvaluationsToTheCount) {
  UnitLine line;
  LineSearch search;
  ASSERT_EQ(search.Init(line.wide.List(), &line.gradient, tov_functions::ShiftedSquare), 1);
  search.m_calls = 10;
  search.FindMin(-1, 1, kTol);
  EXPECT_EQ(search.m_calls, 16);
}

TEST(FindMin, GivesTheSameResultsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (const IntervalCase& c : kIntervalCases) RunIntervalCase(c);
    });
  }
  for (std::thread& t : threads) t.join();
}

// Objectives with values that are not numbers: (t - 0.3)^2 except where the case says NaN.
// Every evaluation is recorded.
struct NanCase {
  const char* name;
  bool (*isNan)(double t, int call);
  double a, b;
  bool nearMinimum;  // whether the result must still be the minimum of the square
};

const NanCase* g_nanCase = nullptr;
std::vector<std::pair<double, double>> g_seen;

double PartlyNan(double* args, int) {
  const double t = args[0];
  const double f =
      g_nanCase->isNan(t, static_cast<int>(g_seen.size())) ? kNaN : (t - 0.3) * (t - 0.3);
  g_seen.emplace_back(t, f);
  return f;
}

TEST(FindMin, ValuesThatAreNotNumbersNeverWinOverNumbers) {
  const NanCase cases[] = {
      {"at the starting point", [](double, int call) { return call == 0; }, -1, 1, true},
      {"above 0.5", [](double t, int) { return t > 0.5; }, 0, 1, true},
      {"every other evaluation", [](double, int call) { return call % 2 == 1; }, -1, 1, false},
      {"around the minimum", [](double t, int) { return std::fabs(t - 0.3) < 0.01; }, 0, 1, false},
      {"everywhere", [](double, int) { return true; }, 0, 1, false},
  };
  for (const NanCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_nanCase = &c;
    g_seen.clear();
    UnitLine line;
    LineSearch search;
    ASSERT_EQ(search.Init(line.wide.List(), &line.gradient, PartlyNan), 1);
    const double x = search.FindMin(c.a, c.b, kTol);  // returning at all: the loop ended

    EXPECT_GE(x, c.a);
    EXPECT_LE(x, c.b);
    EXPECT_EQ(search.m_calls, static_cast<int>(g_seen.size()));
    double least = kNaN;
    for (const auto& [t, f] : g_seen) {
      if (!std::isnan(f) && !(f >= least)) least = f;
    }
    if (!std::isnan(least)) {
      // x is a point with the least number seen.
      const auto hit = std::find_if(g_seen.begin(), g_seen.end(),
                                    [x](const auto& seen) { return seen.first == x; });
      ASSERT_NE(hit, g_seen.end());
      EXPECT_EQ(hit->second, least);
    }
    if (c.nearMinimum) {
      EXPECT_NEAR(x, 0.3, 1e-4);
    }
  }
}

TEST(MinOnLine, DefaultHoldsNoLine) {
  const CTovMinOnLine search;
  EXPECT_EQ(search.m_tol, 1e-5);
  EXPECT_EQ(search.m_args, nullptr);
  EXPECT_EQ(search.m_calls, 0);
  EXPECT_EQ(search.m_fun, nullptr);
  EXPECT_EQ(search.m_lo, -kMarker);
  EXPECT_EQ(search.m_hi, kMarker);
  EXPECT_EQ(search.m_minFun, 0.0);
  EXPECT_EQ(search.m_count, 0);
  EXPECT_EQ(search.m_gradient, nullptr);
}

// Two arguments on [0, 1], base (0.5, 0.5), direction (1, -2): the bowl along the line is
// 5t^2 - 0.6t + 0.02, least at t = 0.06.
struct WorkedExample {
  WorkedExample() { SetLine(&gradient, {0.5, 0.5}, {1, -2}); }
  ArgList args{{{0, 1}, {0, 1}}};
  CTovGradient gradient;
};

// A few operations of round-off on numbers near 1.
constexpr double kRoundOff = 1e-15;

TEST(MinOnLine, WorkedExampleFindsTheLeastPointOnTheLine) {
  WorkedExample ex;
  LineSearch search;
  ASSERT_EQ(search.Init(ex.args.List(), &ex.gradient, Bowl), 1);
  EXPECT_EQ(search.m_lo, -0.25);
  EXPECT_EQ(search.m_hi, 0.25);
  EXPECT_EQ(search.m_calls, 0);
  EXPECT_EQ(search.m_count, 2);
  EXPECT_EQ(search.m_gradient, &ex.gradient);

  const double value = search.Find();
  EXPECT_NEAR(value, 0.002, kRoundOff);
  EXPECT_EQ(search.m_minFun, value);
  ASSERT_NE(search.m_args, nullptr);
  EXPECT_NEAR(search.m_args[0], 0.56, kRoundOff);
  EXPECT_NEAR(search.m_args[1], 0.38, kRoundOff);
  EXPECT_EQ(search.m_calls, 7);  // six in FindMin and the final one
}

TEST(MinOnLine, FunEvaluatesOnTheLineWithoutCounting) {
  WorkedExample ex;
  LineSearch search;
  ASSERT_EQ(search.Init(ex.args.List(), &ex.gradient, Bowl), 1);
  EXPECT_NEAR(search.fun(0.25), 0.15 * 0.15 + 0.4 * 0.4, kRoundOff);
  EXPECT_EQ(search.m_args[0], 0.75);
  EXPECT_EQ(search.m_args[1], 0.0);
  EXPECT_EQ(search.m_calls, 0);
}

struct RangeCase {
  const char* name;
  std::vector<std::pair<double, double>> ranges;
  std::vector<double> base;
  std::vector<double> direction;
  int result;
  double lo, hi;
};

TEST(MinOnLine, CalcRangeArgIntersectsTheStepIntervalsOfTheArguments) {
  const RangeCase cases[] = {
      {"two arguments", {{0, 1}, {0, 1}}, {0.5, 0.5}, {1, -2}, 1, -0.25, 0.25},
      {"a zero component imposes nothing, the last still limits",
       {{0, 1}, {0, 1}, {-1, 3}},
       {0.5, 0.2, 2.5},
       {0.5, 0, 1},
       1,
       -1,
       0.5},
      {"all components zero", {{0, 1}, {0, 1}}, {0.5, 0.5}, {0, 0}, 0, -kMarker, kMarker},
      {"negative component", {{0, 1}}, {0.25}, {-0.5}, 1, -1.5, 0.5},
      {"base on max, positive component", {{0, 1}}, {1}, {2}, 1, -0.5, 0},
      {"base on min, negative component", {{0, 1}}, {0}, {-1}, 1, -1, 0},
      {"empty range", {{0.5, 0.5}, {0, 1}}, {0.5, 0.5}, {1, 1}, 1, 0, 0},
      {"component not a number imposes nothing",
       {{0, 1}, {0, 1}},
       {0.5, 0.5},
       {kNaN, 2},
       1,
       -0.25,
       0.25},
      // On a bound, a tiny component gives one finite end (0) and one infinite one: the
      // infinite end imposes nothing, the finite one keeps the line inside on its side.
      {"an overflowing end imposes nothing, the other end still limits",
       {{0, 1}, {0, 1}, {0, 1}},
       {1, 0.5, 0},
       {1e-320, 2, -1e-320},
       1,
       -0.25,
       0},
      // A range as wide as the doubles: the end towards DBL_MAX overflows, the end towards the
      // lower bound must still hold, or the line search evaluates below it.
      {"a range up to the largest double keeps its lower bound",
       {{1, DBL_MAX}, {1e300, 1.7e308}},
       {8.5695873185062292e306, 1e307},
       {-0.5, 2},
       1,
       (1e300 - 1e307) / 2,
       (1 - 8.5695873185062292e306) / -0.5},
      {"only overflowing components", {{0, 1}}, {0.5}, {1e-320}, 0, -kMarker, kMarker},
      {"full range, not the window", {{-10, 10}}, {0}, {1}, 1, -10, 10},
  };
  // One object for every case: each call starts its ends afresh.
  LineSearch search;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ArgList args(c.ranges);
    CTovGradient gradient;
    SetLine(&gradient, c.base, c.direction);
    EXPECT_EQ(search.CalcRangeArg(args.List(), &gradient), c.result);
    EXPECT_EQ(search.m_lo, c.lo);
    EXPECT_EQ(search.m_hi, c.hi);
  }
}

struct InitFailureCase {
  const char* name;
  bool nullArgs;
  bool nullGradient;
  FunPtr fun;
  std::vector<double> direction;  // of the gradient handed over
  bool endsRecomputed;            // whether m_lo and m_hi become the markers
};

TEST(MinOnLine, FailedInitLeavesTheEarlierBindingInPlace) {
  const InitFailureCase cases[] = {
      {"null callback", false, false, nullptr, {0, 0}, false},
      {"null argument list", true, false, CountedBowl, {0, 0}, false},
      {"null gradient", false, true, CountedBowl, {0, 0}, false},
      {"zero direction", false, false, CountedBowl, {0, 0}, true},
      {"no component bounds the line", false, false, CountedBowl, {1e-320, 0}, true},
  };
  for (const InitFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkedExample ex;
    LineSearch search;
    ASSERT_EQ(search.Init(ex.args.List(), &ex.gradient, Bowl), 1);
    search.Find();
    const double* array = search.m_args;

    CTovGradient other;
    SetLine(&other, {0.5, 0.5}, c.direction);
    g_evaluations = 0;
    EXPECT_EQ(search.Init(c.nullArgs ? nullptr : ex.args.List(), c.nullGradient ? nullptr : &other,
                          c.fun),
              0);
    EXPECT_EQ(g_evaluations, 0);
    EXPECT_EQ(search.m_lo, c.endsRecomputed ? -kMarker : -0.25);
    EXPECT_EQ(search.m_hi, c.endsRecomputed ? kMarker : 0.25);
    EXPECT_EQ(search.m_fun, &Bowl);
    EXPECT_EQ(search.m_gradient, &ex.gradient);
    EXPECT_EQ(search.m_calls, 7);
    EXPECT_EQ(search.m_args, array);
    EXPECT_EQ(search.m_count, 2);
  }
}

struct UnsafeLineCase {
  const char* name;
  std::vector<std::pair<double, double>> ranges;
  std::vector<double> base, direction;
  int result;  // of Init
};

// A bracket whose ends add up past the largest double would never close, and a line through
// a coordinate that is not a finite number hands non-numbers to the objective at every step.
TEST(MinOnLine, InitRefusesALineTheSearchCouldNotFollow) {
  const double inf = std::numeric_limits<double>::infinity();
  const UnsafeLineCase cases[] = {
      {"ends beyond half the largest double", {{-8e307, 8e307}}, {0}, {0.5}, 0},
      {"ends within half the largest double", {{-4e307, 4e307}}, {0}, {1}, 1},
      {"infinite component", {{0, 1}, {0, 1}}, {0.5, 0.5}, {inf, 2}, 0},
      {"component not a number", {{0, 1}, {0, 1}}, {0.5, 0.5}, {kNaN, 2}, 0},
      {"infinite base coordinate", {{0, 1}, {0, 1}}, {inf, 0.5}, {0, 2}, 0},
  };
  for (const UnsafeLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ArgList args(c.ranges);
    CTovGradient gradient;
    SetLine(&gradient, c.base, c.direction);
    LineSearch search;
    ASSERT_EQ(search.Init(args.List(), &gradient, tov_functions::Identity), c.result);
    if (c.result == 0) {
      EXPECT_EQ(search.m_gradient, nullptr);
      continue;
    }
    // The widest bracket still allowed closes, on the lower end where t is least.
    EXPECT_LT(search.Find(), 0.999 * search.m_lo);
  }
}

TEST(MinOnLine, InitRebindsAndResetsTheCountButKeepsTheLastMinimum) {
  WorkedExample ex;
  LineSearch search;
  ASSERT_EQ(search.Init(ex.args.List(), &ex.gradient, Bowl), 1);
  const double value = search.Find();
  const double* array = search.m_args;

  CTovGradient other;
  SetLine(&other, {0.5, 0.5}, {1, 1});
  ASSERT_EQ(search.Init(ex.args.List(), &other, CountedBowl), 1);
  EXPECT_EQ(search.m_calls, 0);
  EXPECT_EQ(search.m_minFun, value);
  EXPECT_EQ(search.m_lo, -0.5);
  EXPECT_EQ(search.m_hi, 0.5);
  EXPECT_EQ(search.m_gradient, &other);
  EXPECT_EQ(search.m_fun, &CountedBowl);
  EXPECT_EQ(search.m_args, array);  // same dimension: the work array is reused

  g_evaluations = 0;
  search.Find();
  EXPECT_EQ(search.m_calls, g_evaluations);
}

double Bowl3(double* args, int) {
  return args[0] * args[0] + args[1] * args[1] + (args[2] - 1) * (args[2] - 1);
}

TEST(MinOnLine, TheWorkArrayFollowsTheGradientsDimension) {
  WorkedExample ex;
  const ArgList three({{-2, 2}, {-2, 2}, {-2, 2}});
  CTovGradient gradient3;
  SetLine(&gradient3, {0, 0, 0}, {0, 0, 1});
  LineSearch search;
  ASSERT_EQ(search.Init(ex.args.List(), &ex.gradient, Bowl), 1);
  EXPECT_EQ(search.m_count, 2);
  ASSERT_EQ(search.Init(three.List(), &gradient3, Bowl3), 1);
  EXPECT_EQ(search.m_count, 3);
  EXPECT_NEAR(search.Find(), 0.0, kRoundOff);
  EXPECT_NEAR(search.m_args[2], 1.0, 1e-5);
  ASSERT_EQ(search.Init(ex.args.List(), &ex.gradient, Bowl), 1);
  EXPECT_EQ(search.m_count, 2);
  EXPECT_NEAR(search.Find(), 0.002, kRoundOff);
}

void ExpectSameSearch(const CTovMinOnLine& copy, const CTovMinOnLine& source) {
  EXPECT_EQ(copy.m_tol, source.m_tol);
  EXPECT_EQ(copy.m_calls, source.m_calls);
  EXPECT_EQ(copy.m_fun, source.m_fun);
  EXPECT_EQ(copy.m_lo, source.m_lo);
  EXPECT_EQ(copy.m_hi, source.m_hi);
  EXPECT_EQ(copy.m_minFun, source.m_minFun);
  EXPECT_EQ(copy.m_count, source.m_count);
  EXPECT_EQ(copy.m_gradient, source.m_gradient);
}

TEST(MinOnLine, CopiesOwnTheirWorkArrays) {
  WorkedExample ex;
  auto source = std::make_unique<LineSearch>();
  ASSERT_EQ(source->Init(ex.args.List(), &ex.gradient, Bowl), 1);
  source->Find();

  const CTovMinOnLine copy(*source);
  const ArgList three({{-2, 2}, {-2, 2}, {-2, 2}});
  CTovGradient gradient3;
  SetLine(&gradient3, {0, 0, 0}, {0, 0, 1});
  CTovMinOnLine assigned;
  ASSERT_EQ(assigned.Init(three.List(), &gradient3, Bowl3), 1);
  assigned = *source;

  for (const CTovMinOnLine* c : {&copy, static_cast<const CTovMinOnLine*>(&assigned)}) {
    ExpectSameSearch(*c, *source);
    ASSERT_NE(c->m_args, nullptr);
    EXPECT_NE(c->m_args, source->m_args);
  }
  source.reset();  // each object releases its own array once
  for (const CTovMinOnLine* c : {&copy, static_cast<const CTovMinOnLine*>(&assigned)}) {
    EXPECT_NEAR(c->m_args[0], 0.56, kRoundOff);
    EXPECT_NEAR(c->m_args[1], 0.38, kRoundOff);
  }

  const CTovMinOnLine unbound;
  assigned = unbound;
  EXPECT_EQ(assigned.m_args, nullptr);
  EXPECT_EQ(assigned.m_count, 0);
}

}  // namespace
