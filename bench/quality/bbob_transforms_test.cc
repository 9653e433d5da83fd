#include "bench/quality/bbob_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tov_bbob {
namespace {

constexpr double kHandTolerance = 1e-12;

TEST(BbobTransforms, OscillationKeepsZeroOneAndSignAndMatchesHandValues) {
  EXPECT_EQ(Oscillate(0.0), 0.0);
  EXPECT_NEAR(Oscillate(1.0), 1.0, kHandTolerance);
  EXPECT_NEAR(Oscillate(-1.0), -1.0, kHandTolerance);
  // exp(1 + 0.049 (sin 10 + sin 7.9)) and -exp(1 + 0.049 (sin 5.5 + sin 3.1)).
  EXPECT_NEAR(Oscillate(std::exp(1.0)), 2.7795556903563563, kHandTolerance);
  EXPECT_NEAR(Oscillate(-std::exp(1.0)), -2.6312683084530915, kHandTolerance);
  EXPECT_NEAR(Oscillate(0.5), 0.5029145802976875, kHandTolerance);
}

TEST(BbobTransforms, AsymmetryRaisesPositiveCoordinatesMoreTowardsTheLast) {
  std::vector<double> x{4.0, 4.0, -1.0};
  Asymmetrise(x, 0.5);
  EXPECT_NEAR(x[0], 4.0, kHandTolerance);  // exponent 1 + 0
  EXPECT_NEAR(x[1], 8.0, kHandTolerance);  // 4^(1 + 0.5 · 1/2 · 2)
  EXPECT_EQ(x[2], -1.0);                   // negative: unchanged
}

TEST(BbobTransforms, ConditioningGoesFromOneToTheSquareRootOfAlpha) {
  EXPECT_NEAR(Conditioning(100.0, 0, 3), 1.0, kHandTolerance);
  EXPECT_NEAR(Conditioning(100.0, 1, 3), std::sqrt(10.0), kHandTolerance);
  EXPECT_NEAR(Conditioning(100.0, 2, 3), 10.0, kHandTolerance);
}

TEST(BbobTransforms, PenaltyCountsOnlyTheDistanceOutsideTheBox) {
  const std::vector<double> x{6.0, -7.0, 3.0, 5.0};
  EXPECT_NEAR(Penalty(x), 1.0 + 4.0, kHandTolerance);
}

TEST(BbobTransforms, RandomRotationIsOrthogonalAndRepeatsForTheSameSeed) {
  for (const int n : {2, 5, 40}) {
    std::mt19937_64 a(7), b(7);
    const Matrix r = RandomRotation(n, a);
    EXPECT_EQ(r.a, RandomRotation(n, b).a);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double dot = 0.0;
        for (int k = 0; k < n; ++k) dot += r(i, k) * r(j, k);
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << n << " " << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace tov_bbob
