#include "tovsearch/polish/difference_gradient.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

using tov_detail::DifferenceGradient;
using tov_detail::DifferenceStep;

// Forward differences of a quadratic are off by half the step times the curvature: with steps
// of about 1.5e-8 that is far below this.
constexpr double kGradientTolerance = 1e-6;

double Quadratic(std::span<const double> x) { return x[0] * x[0] + 3.0 * x[0] * x[1] - x[1]; }

// A batch function that evaluates the first `accept` points it is given (all of them by
// default), and keeps what it was asked.
struct Batch {
  std::size_t accept = 1000;
  int calls = 0;
  std::vector<std::vector<double>> seen;

  std::size_t operator()(std::span<const double* const> points, std::span<double> values,
                         std::size_t n) {
    ++calls;
    seen.clear();
    for (const double* p : points) seen.emplace_back(p, p + n);
    const std::size_t made = std::min(accept, points.size());
    for (std::size_t i = 0; i < made; ++i) values[i] = Quadratic({points[i], n});
    return made;
  }
};

tov_detail::PointBatch Bind(Batch& batch, std::size_t n) {
  return [&batch, n](std::span<const double* const> points, std::span<double> values) {
    return batch(points, values, n);
  };
}

TEST(DifferenceGradient, TakesTheValueAndEveryDifferenceInOneBatchAndStepsBackwardsAtTheBound) {
  const std::vector<double> lower{-1.0, -1.0}, upper{1.0, 1.0};
  // The second coordinate sits on its upper bound: its difference must look back into the box.
  for (const std::vector<double>& x : {std::vector<double>{0.25, -0.5}, {0.0, 1.0}}) {
    Batch batch;
    std::vector<double> gradient(2);
    double value = 0.0;
    ASSERT_TRUE(DifferenceGradient(x, lower, upper, Bind(batch, 2), value, gradient));
    EXPECT_EQ(batch.calls, 1);
    ASSERT_EQ(batch.seen.size(), 3u);
    EXPECT_EQ(batch.seen[0], x);  // x first, then one coordinate moved at a time
    for (std::size_t i = 0; i < 2; ++i) {
      const std::vector<double>& moved = batch.seen[i + 1];
      EXPECT_EQ(moved[i], x[i] + DifferenceStep(x[i], lower[i], upper[i]));
      EXPECT_EQ(moved[1 - i], x[1 - i]);
      EXPECT_GE(moved[i], lower[i]);
      EXPECT_LE(moved[i], upper[i]);
    }
    EXPECT_EQ(value, Quadratic(x));
    EXPECT_NEAR(gradient[0], 2.0 * x[0] + 3.0 * x[1], kGradientTolerance);
    EXPECT_NEAR(gradient[1], 3.0 * x[0] - 1.0, kGradientTolerance);
  }
  EXPECT_LT(DifferenceStep(1.0, -1.0, 1.0), 0.0);
  EXPECT_GT(DifferenceStep(0.0, -1.0, 1.0), 0.0);
  // Near 0 the step keeps a share of the width, so that it is not lost in rounding.
  EXPECT_GT(DifferenceStep(1e-300, -1.0, 1.0), 1e-12);
}

TEST(DifferenceGradient, MeasuresOnlyTheComponentsTheBatchReachedAndTheRestZero) {
  const std::vector<double> x{0.1, 0.2, 0.3}, lower(3, -1.0), upper(3, 1.0);
  // accept: how many of the 4 points the batch evaluates.
  for (const std::size_t accept : {std::size_t{0}, std::size_t{2}}) {
    Batch batch;
    batch.accept = accept;
    std::vector<double> gradient(3, 7.0);
    double value = -1.0;
    EXPECT_FALSE(DifferenceGradient(x, lower, upper, Bind(batch, 3), value, gradient));
    EXPECT_EQ(batch.calls, 1);
    EXPECT_EQ(value, accept == 0 ? -1.0 : Quadratic(x));  // untouched when x was not evaluated
    EXPECT_EQ(gradient[0] != 0.0, accept == 2);
    EXPECT_EQ(gradient[1], 0.0);
    EXPECT_EQ(gradient[2], 0.0);
  }
}

}  // namespace
