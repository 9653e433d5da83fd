#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tovsearch/polish/local_method.h"

namespace {

using tov_detail::LocalKind;
using tov_detail::LocalMinimize;
using tov_detail::LocalOutcome;

constexpr int kArguments = 6;
constexpr double kTolerance = 1e-12;
// Forward differences limit how close a quasi-Newton method gets: far closer than this on a
// quadratic of condition 10^6 over [-5, 5]^6.
constexpr double kSolved = 1e-8;

struct Objective {
  double (*f)(const double*);
  long long limit;
  long long made = 0;
  bool left = false;       // a point outside the box was handed over
  long long atStart = 0;   // evaluations at the start, (-2, ..., -2)
  long long cornerAt = 0;  // the evaluation that first reached (5, ..., 5); 0: none did

  static bool Evaluate(const double* x, double* value, void* context) {
    Objective& o = *static_cast<Objective*>(context);
    if (o.made >= o.limit) return false;
    bool start = true, corner = true;
    for (int i = 0; i < kArguments; ++i) {
      o.left = o.left || std::abs(x[i]) > 5.0;
      start = start && x[i] == -2.0;
      corner = corner && x[i] == 5.0;
    }
    ++o.made;
    if (start) ++o.atStart;
    if (corner && o.cornerAt == 0) o.cornerAt = o.made;
    *value = o.f(x);
    return true;
  }
};

// An ellipsoid of condition 10^6 rotated off the axes (pairs of coordinates mixed), minimum 0
// at (1, ..., 1).
double RotatedEllipsoid(const double* x) {
  double sum = 0.0;
  for (int i = 0; i < kArguments; i += 2) {
    const double u = (x[i] - 1.0 + x[i + 1] - 1.0) / std::sqrt(2.0);
    const double v = (x[i] - x[i + 1]) / std::sqrt(2.0);
    sum += std::pow(1e6, i / (kArguments - 2.0)) * u * u + v * v;
  }
  return sum;
}

// Falls towards the corner (5, ..., 5): the minimum is on the bounds.
double Slope(const double* x) {
  double sum = 0.0;
  for (int i = 0; i < kArguments; ++i) sum -= (i + 1.0) * x[i];
  return sum;
}

struct Polished {
  LocalOutcome outcome;
  std::vector<double> x;
  Objective objective;
};

Polished Polish(LocalKind kind, double (*f)(const double*), long long limit) {
  const std::vector<double> lower(kArguments, -5.0), upper(kArguments, 5.0), step(kArguments, 1.0);
  Polished run{{}, std::vector<double>(kArguments, -2.0), {f, limit}};
  run.outcome = LocalMinimize(kind, kArguments, lower.data(), upper.data(), run.x.data(),
                              step.data(), kTolerance, Objective::Evaluate, &run.objective);
  return run;
}

TEST(QuasiNewtonPolish, SolvesARotatedIllConditionedEllipsoidInFewerEvaluationsThanBobyqa) {
  const Polished quasi = Polish(LocalKind::kQuasiNewton, RotatedEllipsoid, 100000);
  const Polished bobyqa = Polish(LocalKind::kBobyqa, RotatedEllipsoid, 100000);
  EXPECT_TRUE(quasi.outcome.converged);
  EXPECT_LT(RotatedEllipsoid(quasi.x.data()), kSolved);
  EXPECT_EQ(quasi.outcome.evaluations, quasi.objective.made);
  EXPECT_LT(quasi.objective.made, bobyqa.objective.made);
  EXPECT_FALSE(quasi.objective.left);
}

TEST(QuasiNewtonPolish, EndsInTheCornerOfTheBoxWhereTheMinimumIs) {
  const Polished run = Polish(LocalKind::kQuasiNewton, Slope, 100000);
  for (double v : run.x) EXPECT_EQ(v, 5.0);
  EXPECT_FALSE(run.objective.left);
}

// A bowl around (1, ..., 1): its corner (5, ..., 5), where the slope at the start points, is
// worse than the start.
double Bowl(const double* x) {
  double sum = 0.0;
  for (int i = 0; i < kArguments; ++i) sum += (x[i] - 1.0) * (x[i] - 1.0);
  return sum;
}

TEST(QuasiNewtonPolish, TriesTheCornerTheFirstGradientPointsToRightAfterIt) {
  const Polished slope = Polish(LocalKind::kQuasiNewton, Slope, 100000);
  EXPECT_EQ(slope.objective.cornerAt, kArguments + 2);  // the start, its differences, the corner
  const Polished bowl = Polish(LocalKind::kQuasiNewton, Bowl, 100000);
  EXPECT_EQ(bowl.objective.cornerAt, kArguments + 2);
  EXPECT_LT(Bowl(bowl.x.data()), kSolved);
}

TEST(QuasiNewtonPolish, EvaluatesTheStartOnceWhenTheCornerIsWorse) {
  const Polished bowl = Polish(LocalKind::kQuasiNewton, Bowl, 100000);
  EXPECT_EQ(bowl.objective.atStart, 1);
  EXPECT_EQ(bowl.outcome.evaluations, bowl.objective.made);
}

TEST(QuasiNewtonPolish, StopsWhenNoMoreEvaluationsMayBeMadeEvenInAGradient) {
  // 3 is inside the first gradient's 6 differences, 8 the corner after it.
  for (long long limit : {1LL, 3LL, 7LL, 8LL, 50LL}) {
    const Polished run = Polish(LocalKind::kQuasiNewton, RotatedEllipsoid, limit);
    EXPECT_FALSE(run.outcome.converged) << limit;
    EXPECT_EQ(run.objective.made, limit);
    EXPECT_EQ(run.outcome.evaluations, limit);
  }
}

}  // namespace
