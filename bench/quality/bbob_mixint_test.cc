#include "bench/quality/bbob_mixint.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tov_bbob {
namespace {

constexpr double kHandTolerance = 1e-9;
// f at the optimum is f_opt up to the rounding of f_opt's magnitude (at most 1000).
constexpr double kOptimumTolerance = 1e-9;

TEST(MixintProblem, GroupsTheArgumentsByArityWithTheLastFifthContinuous) {
  const MixintProblem p(1, 10, 1);
  std::vector<int> arities;
  for (int i = 0; i < p.dim(); ++i) arities.push_back(p.arity(i));
  EXPECT_EQ(arities, (std::vector<int>{2, 2, 4, 4, 8, 8, 16, 16, 0, 0}));
  EXPECT_THROW(MixintProblem(1, 12, 1), std::invalid_argument);
  EXPECT_THROW(MixintProblem(25, 10, 1), std::invalid_argument);
}

// Sphere, 5-D, instance 1: x_opt = (-0.7752, -1.4755, -1.6909, -3.0641, 3.8087). Argument 0 (2
// values, at -4/3 and 4/3 before the shift) lands value 0 on -0.7752, so value 1 is 8/3 above
// it; argument 1 (4 values at -2.4, -0.8, 0.8, 2.4) lands value 1; argument 2 (8 values, step
// 8/9) value 2; argument 3 (16 values, step 8/17) value 1; argument 4 passes.
TEST(MixintProblem, MapsEachIntegerValueOntoItsShiftedPointAndPassesTheContinuousPart) {
  const MixintProblem p(1, 5, 1);
  EXPECT_EQ(p.Optimum(), (std::vector<double>{0, 1, 2, 1, 3.8087}));
  struct Case {
    std::vector<double> x, point;
  };
  const std::vector<Case> cases = {
      {{1, 0, 7, 0, 0.25}, {1.8914666666667, -3.0755, 2.7535444444444, -3.5346882352941, 0.25}},
      {{0, 1, 2, 1, -4.5}, {-0.7752, -1.4755, -1.6909, -3.0641, -4.5}},
      // Off the grid: rounded to the nearest value, the ends beyond them.
      {{0.4, 9, -2, 1.6, 5}, {-0.7752, 1.7245, -3.4686777777778, -2.5935117647059, 5}},
  };
  for (const Case& c : cases) {
    std::vector<double> point(5);
    p.Map(c.x, point);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(point[i], c.point[i], kHandTolerance) << i;
  }
}

TEST(MixintProblem, TakesTheOptimumValueAtItsOptimumOnEveryFunction) {
  for (int f = 1; f <= kFunctions; ++f) {
    for (const int n : {5, 10, 20}) {
      for (int instance = 1; instance <= 3; ++instance) {
        const MixintProblem p(f, n, instance);
        EXPECT_NEAR(p(p.Optimum()), p.inner().fopt(), kOptimumTolerance)
            << BbobProblem::Name(f) << " " << n;
      }
    }
  }
}

TEST(MixintProblem, ScalesTheDistanceToTheOptimumValueByTheFunctionsFactor) {
  const MixintProblem p(2, 5, 1);  // the ellipsoid's factor is 1e-3
  const std::vector<double> x = {1, 3, 0, 15, -1};
  std::vector<double> point(5);
  p.Map(x, point);
  const double fopt = p.inner().fopt();
  EXPECT_EQ(p.scale(), 1e-3);
  EXPECT_NEAR(p(x) - fopt, 1e-3 * (p.inner()(point) - fopt), kHandTolerance);
}

}  // namespace
}  // namespace tov_bbob
