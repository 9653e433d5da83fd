#include "bench/quality/bbob_problem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace tov_bbob {
namespace {

// f(x_opt) - f_opt is 0 up to the rounding of f_opt's magnitude (at most 1000).
constexpr double kOptimumTolerance = 1e-9;
constexpr double kHandTolerance = 1e-9;
constexpr int kRandomPoints = 300;

TEST(BbobProblem, EveryFunctionTakesItsOptimumValueAtItsOptimumInsideTheBox) {
  for (int f = 1; f <= kFunctions; ++f) {
    for (const int n : {2, 3, 5, 10, 20, 40}) {
      for (int instance = 1; instance <= 3; ++instance) {
        const BbobProblem p(f, n, instance);
        EXPECT_NEAR(p(p.xopt()), p.fopt(), kOptimumTolerance) << p.Name(f) << " " << n;
        for (const double v : p.xopt()) EXPECT_LE(std::fabs(v), kBoxBound) << p.Name(f);
        EXPECT_LE(std::fabs(p.fopt()), 1000.0);
      }
    }
  }
}

TEST(BbobProblem, NoPointOfTheBoxNorNearTheOptimumLiesBelowTheOptimumValue) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> box(-kBoxBound, kBoxBound), near(-1e-3, 1e-3);
  for (int f = 1; f <= kFunctions; ++f) {
    for (const int n : {2, 5, 20}) {
      const BbobProblem p(f, n, 1);
      std::vector<double> x(n);
      for (int k = 0; k < kRandomPoints; ++k) {
        for (double& v : x) v = box(random);
        EXPECT_GE(p(x), p.fopt() - kOptimumTolerance) << p.Name(f) << " " << n;
        for (int i = 0; i < n; ++i) x[i] = p.xopt()[i] + near(random);
        EXPECT_GE(p(x), p.fopt() - kOptimumTolerance) << p.Name(f) << " near, " << n;
      }
    }
  }
}

TEST(BbobProblem, InstancesAreRepeatableAndDifferFromEachOther) {
  const BbobProblem a(15, 5, 1), b(15, 5, 1), c(15, 5, 2);
  EXPECT_EQ(a.xopt(), b.xopt());
  EXPECT_EQ(a.fopt(), b.fopt());
  const std::vector<double> x{1, 2, 3, 4, 0.5};
  EXPECT_EQ(a(x), b(x));
  EXPECT_NE(a.xopt(), c.xopt());
  EXPECT_NE(a.fopt(), c.fopt());
}

TEST(BbobProblem, HandComputedValuesAwayFromTheOptimum) {
  const BbobProblem sphere(1, 3, 1);
  std::vector<double> x = sphere.xopt();
  x[1] += 2.0;
  EXPECT_NEAR(sphere(x) - sphere.fopt(), 4.0, kHandTolerance);
  // Linear slope at the centre: Σ 5 |s_i| with |s_i| = 10^(i/(n-1)).
  const BbobProblem slope(5, 2, 1);
  EXPECT_NEAR(slope(std::vector<double>{0.0, 0.0}) - slope.fopt(), 5.0 * (1.0 + 10.0),
              kHandTolerance);
  // Rosenbrock in 2-D (scale 1) at x_opt - 1: z = 0, 100 (0 - 0)^2 + (0 - 1)^2.
  const BbobProblem rosenbrock(8, 2, 1);
  x = {rosenbrock.xopt()[0] - 1.0, rosenbrock.xopt()[1] - 1.0};
  EXPECT_NEAR(rosenbrock(x) - rosenbrock.fopt(), 1.0, kHandTolerance);
  // Separable ellipsoid at x_opt + e_last: T_osz(1) = 1, weight 10^6.
  const BbobProblem ellipsoid(2, 4, 2);
  x = ellipsoid.xopt();
  x[3] += 1.0;
  EXPECT_NEAR(ellipsoid(x) - ellipsoid.fopt(), 1e6, 1e6 * kHandTolerance);
}

TEST(BbobProblem, FunctionsFallIntoTheirFiveGroups) {
  const int group[kFunctions] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4};
  for (int f = 1; f <= kFunctions; ++f) EXPECT_EQ(BbobProblem::Group(f), group[f - 1]) << f;
}

TEST(BbobProblem, ArgumentsOutOfRangeAreRefused) {
  EXPECT_THROW(BbobProblem(0, 2, 1), std::invalid_argument);
  EXPECT_THROW(BbobProblem(25, 2, 1), std::invalid_argument);
  EXPECT_THROW(BbobProblem(1, 1, 1), std::invalid_argument);
  EXPECT_THROW(BbobProblem(1, 2, 0), std::invalid_argument);
}
}  // namespace
}  // namespace tov_bbob
