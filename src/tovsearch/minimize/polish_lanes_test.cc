// The polish's searches as the run's evaluator sees them: a quasi-Newton gradient reaches it as
// one batch, and searches on lanes give the points, order and budget cut of rounds of one point
// per search.
#include "tovsearch/minimize/polish_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/minimize/round.h"

namespace tov_detail {
namespace {

using tovsearch::Bound;
using Points = std::vector<std::vector<double>>;

constexpr int kArguments = 4;
constexpr double kLower = -1.0;
constexpr double kUpper = 2.0;
constexpr double kStep = 0.05;
constexpr double kTolerance = 1e-12;
// Enough for a search from any of the starts below to converge by itself.
constexpr long long kNoLimit = 100000;
// The searches get this close to the minimum's value of 0.
constexpr double kSolved = 1e-12;

// Smooth, of condition 1e3, its minimum inside the box and off the starts.
double Ellipsoid(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - 0.3;
    sum += std::pow(10.0, static_cast<double>(i)) * d * d;
  }
  return sum;
}

// A run's budget and round over the box, its evaluations through a batch function that keeps
// every batch's size and points in the order the budget hands them over.
struct Recorded {
  explicit Recorded(long long limit)
      : batch([this](std::span<const double* const> points, int n, std::span<double> values) {
          sizes.push_back(points.size());
          for (std::size_t i = 0; i < points.size(); ++i) {
            seen.emplace_back(points[i], points[i] + n);
            values[i] = Ellipsoid(seen.back());
          }
          return points.size();
        }),
        budget(f, &batch, box, limit, 0.0, {}),
        round(budget, evaluator, 1, kArguments) {}

  const std::vector<Bound> box = std::vector<Bound>(kArguments, Bound{kLower, kUpper});
  const Budget::Function f = Ellipsoid;  // unused: the batch function evaluates
  std::vector<std::size_t> sizes;
  Points seen;
  const Budget::BatchFunction batch;
  Budget budget;
  Evaluator evaluator{EvaluatorOwner::kLender};
  Round round;
};

struct Task {
  explicit Task(long long limit)
      : task{LocalKind::kQuasiNewton,
             kArguments,
             lower.data(),
             upper.data(),
             step.data(),
             kTolerance,
             limit,
             {},
             {}} {}

  const std::vector<double> lower = std::vector<double>(kArguments, kLower);
  const std::vector<double> upper = std::vector<double>(kArguments, kUpper);
  const std::vector<double> step = std::vector<double>(kArguments, kStep);
  const LocalTask task;
};

const Points kStarts = {{0.9, -0.4, 1.5, 0.0}, {-0.7, 1.2, 0.1, 0.6}, {1.8, 0.3, -0.9, 1.1}};

// The points one search from `start` evaluates, by itself.
Points Alone(const std::vector<double>& start, long long limit) {
  Recorded run(0);
  const Task t(limit);
  PolishInTurn(t.task, start, run.budget, run.round);
  return run.seen;
}

// True when the batch is a value and its forward differences: x, then x moved along each
// coordinate alone, in order.
bool IsGradient(std::span<const std::vector<double>> batch) {
  if (batch.size() != kArguments + 1) return false;
  for (std::size_t i = 1; i < batch.size(); ++i) {
    for (std::size_t j = 0; j < kArguments; ++j) {
      if ((batch[i][j] != batch[0][j]) != (j + 1 == i)) return false;
    }
  }
  return true;
}

TEST(PolishInTurn, HandsEachQuasiNewtonGradientToTheRunAsOneBatchAndCutsAtItsLimitInOrder) {
  Recorded run(0);
  const Task t(kNoLimit);
  const PolishOutcome whole = PolishInTurn(t.task, kStarts[0], run.budget, run.round);
  EXPECT_LT(whole.best.value, kSolved);
  EXPECT_EQ(whole.made, static_cast<long long>(run.seen.size()));
  ASSERT_GT(run.sizes.size(), 3u);
  std::size_t at = 0, gradients = 0;
  for (const std::size_t size : run.sizes) {
    if (IsGradient(std::span(run.seen).subspan(at, size))) ++gradients;
    at += size;
  }
  // Every batch but the second, the corner the first gradient points to, alone.
  EXPECT_EQ(run.sizes[1], 1u);
  EXPECT_EQ(gradients, run.sizes.size() - 1);
  // A limit inside a gradient keeps its first points and ends the search there.
  const long long limit = 2 * (kArguments + 1) + 1 + 2;
  Recorded cut(0);
  const Task limited(limit);
  const PolishOutcome part = PolishInTurn(limited.task, kStarts[0], cut.budget, cut.round);
  EXPECT_FALSE(part.converged);
  EXPECT_EQ(part.made, limit);
  EXPECT_EQ(cut.sizes, (std::vector<std::size_t>{kArguments + 1, 1, kArguments + 1, 2}));
  EXPECT_EQ(cut.seen, Points(run.seen.begin(), run.seen.begin() + limit));
}

// The searches' points a turn at a time, one of each search still running per turn, in order.
Points OnePerSearchPerTurn(const std::vector<Points>& alone) {
  Points out;
  for (std::size_t turn = 0;; ++turn) {
    bool any = false;
    for (const Points& p : alone) {
      if (turn >= p.size()) continue;
      out.push_back(p[turn]);
      any = true;
    }
    if (!any) return out;
  }
}

TEST(PolishInLanes, GivesThePointsOrderAndBudgetCutOfOnePointPerSearchPerTurnInWideRounds) {
  const Task t(kNoLimit);
  std::vector<Points> alone;
  for (const std::vector<double>& start : kStarts) alone.push_back(Alone(start, kNoLimit));
  const Points expected = OnePerSearchPerTurn(alone);
  // Budgets: none; one that ends inside the third round. Lanes on threads and as fibers.
  const long long round = static_cast<long long>(kStarts.size()) * (kArguments + 1);
  for (const HandOff handOff : {HandOff::kThreads, HandOff::kFibers})
    for (const long long limit : {0LL, 2 * round + kArguments + 3}) {
      SCOPED_TRACE(limit);
      SCOPED_TRACE(handOff == HandOff::kFibers ? "fibers" : "threads");
      Recorded run(limit);
      const PolishOutcome out = PolishInLanes(t.task, kStarts, run.round, handOff);
      const std::size_t count = limit == 0 ? expected.size() : static_cast<std::size_t>(limit);
      const Points made(expected.begin(), expected.begin() + count);
      EXPECT_EQ(run.seen, made);
      BestPoint best;
      for (const std::vector<double>& x : made) best.Offer(Ellipsoid(x), x);
      EXPECT_EQ(out.best.x, best.x);
      EXPECT_EQ(out.best.value, best.value);
      if (limit == 0) {
        EXPECT_EQ(out.made, static_cast<long long>(count));
      }
      // A round holds a whole gradient of every search.
      EXPECT_EQ(run.sizes.front(), kStarts.size() * (kArguments + 1));
    }
}

TEST(PolishInLanes, TakesFibersForLongRoundsAndThreadsForShortOrUnmeasuredOnes) {
  EXPECT_EQ(HandOffFor(kFiberRoundNs), HandOff::kFibers);
  EXPECT_EQ(HandOffFor(1e6), HandOff::kFibers);
  EXPECT_EQ(HandOffFor(kFiberRoundNs / 2), HandOff::kThreads);
  EXPECT_EQ(HandOffFor(-1.0), HandOff::kThreads);
}

}  // namespace
}  // namespace tov_detail
