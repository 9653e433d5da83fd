#include "tovsearch/minimize/polish_phase.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"

namespace {

using tovsearch::Bound;
using tovsearch::Minimize;
using tovsearch::Options;
using tovsearch::Result;

// Above 10 arguments the polish starts with a coordinate search; Rosenbrock's curved valley
// makes it hand over to BOBYQA, which finishes it.
constexpr int kArguments = 12;
constexpr long long kBudget = 20000;
constexpr double kSolved = 1e-6;
// With 5,000 evaluations per argument and at least 3 arguments the run has strategy phases, and
// its polish is L-BFGS on forward differences.
constexpr int kQuasiNewtonArguments = 4;
constexpr long long kStrategyBudget = 5000 * kQuasiNewtonArguments;

double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  return sum;
}

// The run of `options` on 2 and 8 threads is `one`, the run on one thread.
void ExpectTheSameRunOnMoreThreads(const std::vector<Bound>& box, Options options,
                                   const Result& one) {
  for (const int threads : {2, 8}) {
    options.threads = threads;
    const Result many = Minimize(Rosenbrock, box, options);
    EXPECT_EQ(many.x, one.x) << threads;
    EXPECT_EQ(many.value, one.value) << threads;
    EXPECT_EQ(many.evaluations, one.evaluations) << threads;
  }
}

TEST(PolishPhase, TheScreenedPolishSolvesACurvedValleyAndGivesTheSameRunOnEveryThreadCount) {
  const std::vector<Bound> box(kArguments, Bound{-2.0, 2.0});
  for (const int lanes : {1, 4}) {
    SCOPED_TRACE("lanes " + std::to_string(lanes));
    Options options;
    options.seed = 3;
    options.max_evaluations = kBudget;
    options.polish_lanes = lanes;
    const Result one = Minimize(Rosenbrock, box, options);
    EXPECT_LT(one.value, kSolved);
    ExpectTheSameRunOnMoreThreads(box, options, one);
  }
}

// True when the batch is a value and its forward differences: x, then x moved along each
// coordinate alone, in order.
bool IsGradient(std::span<const double* const> points, int n) {
  if (points.size() != static_cast<std::size_t>(n) + 1) return false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
      if ((points[i][j] != points[0][j]) != (j + 1 == i)) return false;
    }
  }
  return true;
}

TEST(PolishPhase, TheQuasiNewtonPolishTakesEachGradientAsOneBatchAndGivesTheSameRunEverywhere) {
  const std::vector<Bound> box(kQuasiNewtonArguments, Bound{-2.0, 2.0});
  for (const int lanes : {1, 4}) {
    SCOPED_TRACE("lanes " + std::to_string(lanes));
    Options options;
    options.seed = 5;
    options.max_evaluations = kStrategyBudget;
    options.polish_lanes = lanes;
    const Result one = Minimize(Rosenbrock, box, options);
    EXPECT_LT(one.value, kSolved);
    int gradients = 0;
    const Result batched = tovsearch::MinimizeBatch(
        [&gradients](std::span<const double* const> points, int n, std::span<double> values) {
          if (IsGradient(points, n)) ++gradients;
          for (std::size_t i = 0; i < points.size(); ++i) {
            values[i] = Rosenbrock(std::span<const double>(points[i], static_cast<unsigned>(n)));
          }
        },
        box, options);
    // One lane's gradients come as batches of their own; lanes share a round.
    if (lanes == 1) {
      EXPECT_GT(gradients, 0);
    }
    EXPECT_EQ(batched.x, one.x);
    EXPECT_EQ(batched.value, one.value);
    EXPECT_EQ(batched.evaluations, one.evaluations);
    ExpectTheSameRunOnMoreThreads(box, options, one);
  }
}

}  // namespace
