// The coordinate scan on its own: it finds the global minimum of a separable function with many
// local minima per argument, makes a known number of evaluations, stops where the budget cuts
// it, and gives the same points for any worker count.
#include "tovsearch/minimize/coordinate_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/minimize/budget.h"

namespace tov_detail {
namespace {

using tovsearch::Bound;

constexpr int kArguments = 4;
constexpr double kLow = -5.12, kHigh = 5.12;
// Rastrigin's minimum, moved off the grid of the scan.
constexpr double kShift = 1.234;
// Three zooms narrow a dip to 2/9 of its bracket each time: 1.1% of the grid's spacing of
// 0.081, within which Rastrigin's curvature of 2 + 40 pi^2 leaves at most 3e-4 an argument.
constexpr double kZoomed = 2e-3;
// The local minima next to the global one lie about 1 higher per argument.
constexpr double kNextBasin = 0.9;

double Rastrigin(std::span<const double> x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (const double v : x) {
    const double y = v - kShift;
    sum += y * y - 10.0 * std::cos(2.0 * std::numbers::pi * y);
  }
  return sum;
}

struct ScanRun {
  ScanOutcome outcome;
  long long evaluations;
  std::vector<std::vector<double>> seen;
};

ScanRun RunOnce(long long limit, int threads, int keep = 1) {
  ScanRun run;
  const std::vector<Bound> box(kArguments, Bound{kLow, kHigh});
  std::mutex seenMutex;
  const Budget::Function f = [&](std::span<const double> x) {
    const std::lock_guard<std::mutex> lock(seenMutex);
    run.seen.emplace_back(x.begin(), x.end());
    return Rastrigin(x);
  };
  Budget budget(f, nullptr, box, limit, 0.0, {});
  Evaluator evaluator(EvaluatorOwner::kLender);
  Round round(budget, evaluator, threads, kArguments);
  const std::vector<double> lower(kArguments, kLow), upper(kArguments, kHigh);
  // A local minimum four basins away from the global one in every argument.
  const std::vector<double> start(kArguments, kShift - 4.0);
  int progress = 0;
  const ScanTask task{lower, upper, start, Rastrigin(start), [&] { ++progress; }, keep};
  run.outcome = RunCoordinateScan(task, round);
  run.evaluations = budget.evaluations();
  if (!run.outcome.cut) {
    EXPECT_EQ(progress, kArguments);
  }
  return run;
}

TEST(CoordinateScan, FindsTheGlobalBasinOfEachArgumentOfASeparableFunction) {
  const ScanRun run = RunOnce(0, 1);
  ASSERT_TRUE(run.outcome.best.has);
  EXPECT_FALSE(run.outcome.cut);
  EXPECT_EQ(run.outcome.made, ScanEvaluations(kArguments));
  EXPECT_EQ(run.evaluations, ScanEvaluations(kArguments));
  EXPECT_LT(run.outcome.best.value, kNextBasin);
  for (const double v : run.outcome.best.x) EXPECT_NEAR(v, kShift, kZoomed);
  for (const double s : run.outcome.step) EXPECT_DOUBLE_EQ(s, (kHigh - kLow) / 127.0);
}

TEST(CoordinateScan, KeepsItsLowestDistinctPointsBestFirstForThePolishToStartFrom) {
  constexpr int kKeep = 5;
  const ScanRun run = RunOnce(0, 1, kKeep);
  const std::vector<BestPoint>& lowest = run.outcome.lowest;
  ASSERT_EQ(lowest.size(), static_cast<std::size_t>(kKeep));
  EXPECT_EQ(lowest.front().x, run.outcome.best.x);
  EXPECT_EQ(lowest.front().value, run.outcome.best.value);
  for (std::size_t i = 1; i < lowest.size(); ++i) {
    EXPECT_LE(lowest[i - 1].value, lowest[i].value);
    EXPECT_NE(lowest[i - 1].x, lowest[i].x);
  }
  // No other point the scan evaluated is below the last one kept.
  std::size_t below = 0;
  for (const std::vector<double>& x : run.seen) {
    if (Rastrigin(x) < lowest.back().value) ++below;
  }
  EXPECT_LT(below, static_cast<std::size_t>(kKeep));
  // Keeping more changes nothing else.
  const ScanRun one = RunOnce(0, 1);
  EXPECT_EQ(one.outcome.best.x, run.outcome.best.x);
  EXPECT_EQ(one.seen, run.seen);
}

TEST(CoordinateScan, GivesTheSamePointsOnAnyNumberOfThreads) {
  const ScanRun one = RunOnce(0, 1);
  const ScanRun four = RunOnce(0, 4);
  EXPECT_EQ(one.outcome.best.x, four.outcome.best.x);
  EXPECT_EQ(one.outcome.best.value, four.outcome.best.value);
  // Threads evaluate a round's points in any order; the rounds themselves are the same.
  auto sorted = [](std::vector<std::vector<double>> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(one.seen), sorted(four.seen));
}

TEST(CoordinateScan, StopsWhereTheBudgetEndsAndKeepsTheBestPointBeforeIt) {
  const long long limit = 200;  // inside the second argument's grid
  const ScanRun run = RunOnce(limit, 1);
  EXPECT_TRUE(run.outcome.cut);
  EXPECT_EQ(run.evaluations, limit);
  ASSERT_TRUE(run.outcome.best.has);
  EXPECT_NEAR(run.outcome.best.x[0], kShift, kZoomed);  // the first argument was scanned
  EXPECT_EQ(run.outcome.best.x[3], kShift - 4.0);       // the last was not
}

TEST(CoordinateScan, StartsNowhereWithoutAValueToImproveOn) {
  const std::vector<Bound> box(1, Bound{0.0, 1.0});
  const Budget::Function f = [](std::span<const double>) { return 0.0; };
  Budget budget(f, nullptr, box, 0, 0.0, {});
  Evaluator evaluator(EvaluatorOwner::kLender);
  Round round(budget, evaluator, 1, 1);
  const std::vector<double> lower{0.0}, upper{1.0};
  const ScanTask task{lower, upper, {0.5}, std::nan(""), {}};
  const ScanOutcome out = RunCoordinateScan(task, round);
  EXPECT_FALSE(out.best.has);
  EXPECT_EQ(budget.evaluations(), 0);
}

}  // namespace
}  // namespace tov_detail
