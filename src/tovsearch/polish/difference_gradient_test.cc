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

TEST(DifferenceGradient, MatchesTheGradientAndStepsBackwardsAtTheUpperBound) {
  const std::vector<double> lower{-1.0, -1.0}, upper{1.0, 1.0};
  int calls = 0;
  const auto f = [&](std::span<const double> y, double& v) {
    EXPECT_GE(y[0], lower[0]);
    EXPECT_LE(y[0], upper[0]);
    EXPECT_LE(y[1], upper[1]);
    ++calls;
    v = Quadratic(y);
    return true;
  };
  // The second coordinate sits on its upper bound: its difference must look back into the box.
  for (const std::vector<double>& x : {std::vector<double>{0.25, -0.5}, {0.0, 1.0}}) {
    std::vector<double> gradient(2);
    calls = 0;
    ASSERT_TRUE(DifferenceGradient(x, Quadratic(x), lower, upper, f, gradient));
    EXPECT_EQ(calls, 2);
    EXPECT_NEAR(gradient[0], 2.0 * x[0] + 3.0 * x[1], kGradientTolerance);
    EXPECT_NEAR(gradient[1], 3.0 * x[0] - 1.0, kGradientTolerance);
  }
  EXPECT_LT(DifferenceStep(1.0, -1.0, 1.0), 0.0);
  EXPECT_GT(DifferenceStep(0.0, -1.0, 1.0), 0.0);
  // Near 0 the step keeps a share of the width, so that it is not lost in rounding.
  EXPECT_GT(DifferenceStep(1e-300, -1.0, 1.0), 1e-12);
}

TEST(DifferenceGradient, StopsAtTheFirstRefusedEvaluationWithTheRestZero) {
  const std::vector<double> x{0.1, 0.2, 0.3}, lower(3, -1.0), upper(3, 1.0);
  int calls = 0;
  const auto f = [&](std::span<const double> y, double& v) {
    v = Quadratic(y);
    return ++calls < 2;
  };
  std::vector<double> gradient(3, 7.0);
  EXPECT_FALSE(DifferenceGradient(x, Quadratic(x), lower, upper, f, gradient));
  EXPECT_EQ(calls, 2);
  EXPECT_NE(gradient[0], 0.0);
  EXPECT_EQ(gradient[1], 0.0);
  EXPECT_EQ(gradient[2], 0.0);
}

}  // namespace
