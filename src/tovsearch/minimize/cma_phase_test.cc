// The evolution strategy phase on its own: it finds the minima that the search's per-argument
// windows cannot follow, stays in the box, and gives the same run for any worker count.
#include "tovsearch/minimize/cma_phase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/minimize/budget.h"

namespace tov_detail {
namespace {

using tovsearch::Bound;

// Its stopping rule holds the values of its last generations within 1e-12 of each other; the
// best point it evaluated is closer still.
constexpr double kConverged = 1e-9;
// A first generation with a step of 1e-4 of the box's width 5 lies within a few steps of its
// mean.
constexpr double kFirstSpread = 5e-3;

// An ellipsoid of condition 1e6 turned by 45 degrees in each plane of neighbouring arguments,
// its minimum off the box's centre: a valley no axis-aligned window lines up with.
double RotatedEllipsoid(std::span<const double> x) {
  const std::size_t n = x.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = x[i] - 0.3, b = x[(i + 1) % n] - 0.3;
    const double u = (a + b) / std::sqrt(2.0);
    sum += std::pow(1e6, static_cast<double>(i) / static_cast<double>(n - 1)) * u * u +
           (a - b) * (a - b) / 2.0;
  }
  return sum;
}

struct StrategyRun {
  CmaOutcome outcome;
  long long evaluations;
};

StrategyRun RunOnce(const Budget::Function& f, int n, long long limit, int threads, int population,
                    std::uint64_t seed = 11) {
  const std::vector<Bound> box(static_cast<unsigned>(n), Bound{-2.0, 3.0});
  Budget budget(f, nullptr, box, limit, 0.0, {});
  Evaluator evaluator(EvaluatorOwner::kLender);
  Round round(budget, evaluator, threads, n);
  const std::vector<double> lower(static_cast<unsigned>(n), -2.0),
      upper(static_cast<unsigned>(n), 3.0);
  const CmaTask task{lower, upper, population, 0.2, seed, {}};
  return {RunCmaPhase(task, round), budget.evaluations()};
}

TEST(CmaPhase, ItLearnsARotatedIllConditionedValleyAndEndsByItself) {
  const int n = 6;
  const StrategyRun run = RunOnce(RotatedEllipsoid, n, 0, 1, CmaDefaultPopulation(n));
  EXPECT_TRUE(run.outcome.best.has);
  EXPECT_LT(run.outcome.best.value, kConverged);
  EXPECT_NE(run.outcome.stop, CmaStop::kRound);
  EXPECT_EQ(run.outcome.made, run.evaluations);
  EXPECT_EQ(run.outcome.made,
            static_cast<long long>(run.outcome.generations) * CmaDefaultPopulation(n));
}

TEST(CmaPhase, TheSameSeedGivesTheSameRunForEveryWorkerCount) {
  const int n = 5;
  const StrategyRun one = RunOnce(RotatedEllipsoid, n, 3000, 1, 16);
  for (const int threads : {2, 8}) {
    const StrategyRun more = RunOnce(RotatedEllipsoid, n, 3000, threads, 16);
    EXPECT_EQ(more.outcome.best.value, one.outcome.best.value) << threads;
    EXPECT_EQ(more.outcome.best.x, one.outcome.best.x) << threads;
    EXPECT_EQ(more.evaluations, one.evaluations) << threads;
  }
  EXPECT_NE(RunOnce(RotatedEllipsoid, n, 3000, 1, 16, 12).outcome.best.x, one.outcome.best.x);
}

TEST(CmaPhase, ItStaysInTheBoxAndEndsWhereTheBudgetDoes) {
  // The minimum is far outside the box, beyond its upper corner: the strategy presses on the
  // bounds, and only points on them are evaluated.
  std::atomic<int> outside{0};
  const auto f = [&](std::span<const double> x) {
    double sum = 0.0;
    for (double v : x) {
      if (v < -2.0 || v > 3.0) ++outside;
      sum += (v - 40.0) * (v - 40.0);
    }
    return sum;
  };
  const int n = 4;
  const StrategyRun run = RunOnce(f, n, 999, 1, 10);
  EXPECT_EQ(outside.load(), 0);
  EXPECT_EQ(run.evaluations, 999);  // the last generation cut to what the budget had left
  EXPECT_EQ(run.outcome.made, 999);
  EXPECT_EQ(run.outcome.stop, CmaStop::kRound);
  for (double v : run.outcome.best.x) EXPECT_NEAR(v, 3.0, 1e-6);
}

TEST(CmaPhase, FailedEvaluationsRankLastAndAFlatFunctionEndsItsRun) {
  const int n = 3;
  // NaN on half the box: the strategy moves to the half where f is a number.
  const StrategyRun holes = RunOnce(
      [](std::span<const double> x) {
        return x[0] < 0.0 ? std::nan("") : (x[0] - 1.0) * (x[0] - 1.0) + x[1] * x[1] + x[2] * x[2];
      },
      n, 0, 1, CmaDefaultPopulation(n));
  EXPECT_LT(holes.outcome.best.value, kConverged);
  const StrategyRun flat = RunOnce([](std::span<const double>) { return 1.0; }, n, 0, 1, 8);
  EXPECT_EQ(flat.outcome.stop, CmaStop::kFlat);
  EXPECT_LT(flat.evaluations, 1000);
}

TEST(CmaPhase, AGivenStartCentresItsFirstGenerationHeldATenthInsideTheFaces) {
  // One generation with a small step: its points lie about the mean it started from.
  const int n = 3, population = 12;
  const std::vector<double> lower(static_cast<unsigned>(n), -2.0),
      upper(static_cast<unsigned>(n), 3.0);
  const std::vector<Bound> box(static_cast<unsigned>(n), Bound{-2.0, 3.0});
  struct Case {
    const char* name;
    std::vector<double> start, centre;
  };
  const Case cases[] = {
      {"inside", {0.7, -1.2, 2.1}, {0.7, -1.2, 2.1}},
      {"on the faces and beyond", {-2.0, 3.0, 9.0}, {-1.5, 2.5, 2.5}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> points;
    const Budget::Function record = [&](std::span<const double> x) {
      points.emplace_back(x.begin(), x.end());
      return 0.0;
    };
    Budget budget(record, nullptr, box, population, 0.0, {});
    Evaluator evaluator(EvaluatorOwner::kLender);
    Round round(budget, evaluator, 1, n);
    const CmaTask task{lower, upper, population, 1e-4, 11, {}, c.start};
    RunCmaPhase(task, round);
    ASSERT_EQ(points.size(), static_cast<std::size_t>(population)) << c.name;
    for (const std::vector<double>& x : points) {
      for (unsigned i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], c.centre[i], kFirstSpread) << c.name;
    }
  }
}

}  // namespace
}  // namespace tov_detail
