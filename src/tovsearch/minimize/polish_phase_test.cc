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

double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  return sum;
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
    for (const int threads : {2, 8}) {
      options.threads = threads;
      const Result many = Minimize(Rosenbrock, box, options);
      EXPECT_EQ(many.x, one.x) << threads;
      EXPECT_EQ(many.value, one.value) << threads;
      EXPECT_EQ(many.evaluations, one.evaluations) << threads;
    }
  }
}

}  // namespace
