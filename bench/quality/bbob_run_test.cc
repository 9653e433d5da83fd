#include "bench/quality/bbob_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace tov_bbob {
namespace {

TEST(BbobRun, RecordsTheFirstEvaluationReachingEachTargetWithinTheBudget) {
  const BbobProblem sphere(1, 2, 1);
  BbobRun run(sphere, 3);
  std::vector<double> x = sphere.xopt();
  x[0] += 9.9;  // gap 98.01: the first target only
  run.Evaluate(x);
  x[0] = sphere.xopt()[0] + 1e-3;  // gap 1e-6: targets 10^2 .. 10^-6, that is 0..40
  run.Evaluate(x);
  run.Evaluate(x);
  run.Evaluate(sphere.xopt());  // past the budget: not recorded
  EXPECT_EQ(run.hit(0), 1);
  EXPECT_EQ(run.hit(1), 2);
  EXPECT_EQ(run.hit(40), 2);
  EXPECT_EQ(run.hit(41), 0);
  EXPECT_EQ(run.evaluations(), 3);
  EXPECT_NEAR(run.best_gap(), 1e-6, 1e-12);
}

}  // namespace
}  // namespace tov_bbob
