// Warm starts: Options::x0 evaluated first, Options::evaluated taken as known.
#include "tovsearch/minimize/warm_start.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/testing/search_fixtures.h"

namespace {

using tovsearch::Bound;
using tovsearch::Minimize;
using tovsearch::Options;
using tovsearch::Result;

double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    sum += (1 - x[i]) * (1 - x[i]) + 100 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]);
  }
  return sum;
}

double kNaN() { return std::numeric_limits<double>::quiet_NaN(); }

const std::vector<Bound> kBox(4, Bound{-3.0, 3.0});
const std::vector<double> kNearTheMinimum{1.01, 1.02, 1.03, 1.05};

Options Seeded(int scenario) {
  Options o;
  o.seed = 11;
  o.scenario = scenario;
  o.restarts = 0;
  return o;
}

TEST(WarmStart, FromAPointNearTheMinimumNeedsFewerEvaluations) {
  for (const int scenario : {0, 1, 2}) {
    SCOPED_TRACE(scenario);
    const Result cold = Minimize(Rosenbrock, kBox, Seeded(scenario));
    Options fromX0 = Seeded(scenario);
    fromX0.x0 = {kNearTheMinimum};
    Options fromKnown = Seeded(scenario);
    fromKnown.evaluated = {{kNearTheMinimum, Rosenbrock(kNearTheMinimum)}};
    const Result warm = Minimize(Rosenbrock, kBox, fromX0);
    const Result known = Minimize(Rosenbrock, kBox, fromKnown);
    EXPECT_LT(warm.evaluations, cold.evaluations);
    EXPECT_LE(warm.value, cold.value * 10);
    // The same run, but the known point is neither evaluated nor counted: not first, and not
    // where the polish starts from it.
    EXPECT_EQ(known.evaluations, warm.evaluations - 2);
    EXPECT_EQ(known.x, warm.x);
  }
}

TEST(WarmStart, EvaluatesX0FirstAndCountsIt) {
  Options o = Seeded(1);
  o.x0 = {kNearTheMinimum, std::vector<double>(4, 0.5)};
  o.max_evaluations = 50;
  std::vector<std::vector<double>> calls;
  const Result r = Minimize(
      [&calls](std::span<const double> x) {
        calls.emplace_back(x.begin(), x.end());
        return Rosenbrock(x);
      },
      kBox, o);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], o.x0[0]);
  EXPECT_EQ(calls[1], o.x0[1]);
  EXPECT_EQ(r.evaluations, 50);
  EXPECT_EQ(static_cast<long long>(calls.size()), r.evaluations);
}

TEST(WarmStart, ARunGivenItsOwnHistoryContinuesFromItsBest) {
  Options plain = Seeded(2);
  plain.polish = false;
  plain.search_tolerance = 0.0;
  plain.max_steps = 40;
  Options hybrid = Seeded(2);
  hybrid.max_evaluations = 300;
  for (const Options& first : {plain, hybrid}) {
    SCOPED_TRACE(first.polish ? "hybrid" : "plain");
    std::vector<tovsearch::EvaluatedPoint> history;
    const Result before = Minimize(
        [&history](std::span<const double> x) {
          const double v = Rosenbrock(x);
          history.push_back({std::vector<double>(x.begin(), x.end()), v});
          return v;
        },
        kBox, first);
    Options second = first;
    second.seed = 12;
    second.evaluated = history;
    long long calledAtTheOldBest = 0;
    const Result after = Minimize(
        [&](std::span<const double> x) {
          if (std::vector<double>(x.begin(), x.end()) == before.x) ++calledAtTheOldBest;
          return Rosenbrock(x);
        },
        kBox, second);
    const Result fresh = Minimize(Rosenbrock, kBox, second.polish ? hybrid : plain);
    EXPECT_LT(after.value, before.value);
    EXPECT_LT(after.value, fresh.value);
    // The old best is never evaluated again (the polish starts from it), and the budget counts
    // the new evaluations only.
    EXPECT_EQ(calledAtTheOldBest, 0);
    if (first.max_evaluations > 0) {
      EXPECT_LE(after.evaluations, first.max_evaluations);
    }
  }
}

TEST(WarmStart, AKnownPointBetterThanAnyEvaluatedIsTheResult) {
  Options o = Seeded(1);
  o.max_evaluations = 40;
  o.evaluated = {{std::vector<double>(4, 1.0), 0.0}, {std::vector<double>(4, 2.0), kNaN()}};
  const Result r = Minimize(Rosenbrock, kBox, o);
  EXPECT_EQ(r.x, std::vector<double>(4, 1.0));
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.evaluations, 40);
}

TEST(WarmStart, AResumedRunGoesOnAsTheRunNeverStopped) {
  Options o = Seeded(2);
  o.restarts = 3;
  o.x0 = {std::vector<double>(4, 0.5)};
  // Every search phase's first point is the box's centre: the resumed run must know it too.
  o.evaluated = {{std::vector<double>(4, 0.0), 3.0}, {kNearTheMinimum, 2.5}};
  const Result whole = Minimize(Rosenbrock, kBox, o);
  const tov_testing::TempFile file("warm.ckpt");
  Options first = o;
  first.checkpoint_file = file.path();
  first.checkpoint_every_seconds = 0;
  first.progress = [](const tovsearch::Progress& p) { return p.steps < 3; };
  EXPECT_EQ(Minimize(Rosenbrock, kBox, first).end_state, tovsearch::EndState::Stopped);
  Options resumed = o;
  resumed.resume_file = file.path();
  const Result r = Minimize(Rosenbrock, kBox, resumed);
  EXPECT_EQ(r.x, whole.x);
  EXPECT_EQ(r.value, whole.value);
  EXPECT_EQ(r.evaluations, whole.evaluations);
  EXPECT_EQ(r.steps, whole.steps);
  EXPECT_EQ(r.restarts, whole.restarts);
}

TEST(WarmStart, RefusesPointsOfAnotherSizeOrOutsideTheBox) {
  struct Case {
    const char* name;
    Options options;
    const char* message;
  };
  Options wrongSize = Seeded(2);
  wrongSize.x0 = {kNearTheMinimum, {1.0, 2.0}};
  Options outside = Seeded(2);
  outside.evaluated = {{{1.0, 2.0, 3.5, 0.0}, 1.0}};
  Options notANumber = Seeded(2);
  notANumber.x0 = {{1.0, kNaN(), 0.0, 0.0}};
  const Case cases[] = {
      {"size", wrongSize, "tovsearch::Minimize: x0[1]: 2 coordinates, not 4"},
      {"outside", outside,
       "tovsearch::Minimize: evaluated[0].x: coordinate 2 = 3.5 is outside [-3, 3]"},
      {"nan", notANumber, "tovsearch::Minimize: x0[0]: coordinate 1 = nan is outside [-3, 3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Minimize(Rosenbrock, kBox, c.options);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
