/*
 * Compares the screened search with the coordinate search alone, from the same start in the same
 * box. Minimise runs either one through a shared function pointer type, with a fresh counting
 * Objective each time, so the evaluation counts of two runs can be set side by side. A separable
 * function should end in the first stage, a rotated valley should need the second, and a small
 * limit should end the run during the first.
 */
#include "tovsearch/polish/screened_bobyqa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "tovsearch/polish/coordinate_search.h"

namespace {

using tov_detail::CoordinateSearch;
using tov_detail::kScreenEvaluationsPerArgument;
using tov_detail::LocalOutcome;
using tov_detail::ScreenedBobyqa;

// Evaluate builds its spans with this length, so the vectors passed to a search must have exactly
// this many elements.
constexpr int kArguments = 12;
constexpr double kTolerance = 1e-10;
// What BOBYQA reaches on the rotated valley below and the coordinate search alone does not.
constexpr double kValleySolved = 1e-8;

struct Objective {
  std::function<double(std::span<const double>)> f;
  long long limit;
  long long made = 0;

  static bool Evaluate(const double* x, double* value, void* context) {
    Objective& o = *static_cast<Objective*>(context);
    if (o.made >= o.limit) return false;
    ++o.made;
    *value = o.f(std::span<const double>(x, kArguments));
    return true;
  }
};

// The minimum is 0 at 0.1 * i, from 0 to 1.1; each term depends on one argument, so the arguments
// can be solved one at a time.
double Separable(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - 0.1 * static_cast<double>(i);
    sum += static_cast<double>(i + 1) * d * d;
  }
  return sum;
}

// A narrow valley along the diagonal (condition 10^4): no axis points along it.
double RotatedValley(std::span<const double> x) {
  // The start (-2, ..., -2) lies on the valley floor: mean is -2.5, across is 0 and the value
  // 6.25. Moving one argument by d shifts mean by only d / 12 but adds about 9167 * d * d, so the
  // best single move there is about 2.3e-5, while the minimum is 2.5 away in every argument.
  double mean = 0.0;
  for (double v : x) mean += (v - 0.5) / static_cast<double>(x.size());
  double across = 0.0;
  for (double v : x) across += (v - 0.5 - mean) * (v - 0.5 - mean);
  return mean * mean + 1e4 * across;
}

struct Polished {
  LocalOutcome outcome;
  std::vector<double> x;
  long long made;
};

using Method = LocalOutcome (*)(int, const double*, const double*, double*, const double*, double,
                                tov_detail::LocalEvaluate, void*);

// The Objective is local, so its count is copied into the result before it goes out of scope.
Polished Minimise(Method method, double (*f)(std::span<const double>), long long limit) {
  const std::vector<double> lower(kArguments, -5.0), upper(kArguments, 5.0), step(kArguments, 1.0);
  Polished run{{}, std::vector<double>(kArguments, -2.0), 0};
  Objective o{f, limit};
  run.outcome = method(kArguments, lower.data(), upper.data(), run.x.data(), step.data(),
                       kTolerance, Objective::Evaluate, &o);
  run.made = o.made;
  return run;
}

TEST(ScreenedBobyqa, EndsWithTheCoordinateSearchWhereThatConverges) {
  const Polished alone = Minimise(CoordinateSearch, Separable, 1000000);
  const Polished screened = Minimise(ScreenedBobyqa, Separable, 1000000);
  ASSERT_TRUE(alone.outcome.converged);
  // The equalities below need this: only a search that converges within the 1300 evaluations of
  // the screen runs there just as it does alone.
  EXPECT_LT(alone.made, kScreenEvaluationsPerArgument * (kArguments + 1));
  EXPECT_TRUE(screened.outcome.converged);
  EXPECT_EQ(screened.made, alone.made);
  EXPECT_EQ(screened.outcome.evaluations, alone.outcome.evaluations);
  EXPECT_EQ(screened.x, alone.x);
}

TEST(ScreenedBobyqa, HandsARotatedValleyToBobyqaAndCountsBothSearches) {
  const long long screen = kScreenEvaluationsPerArgument * (kArguments + 1);
  // Limiting the lone search to the screen's budget shows where the first stage stands when it
  // hands over.
  const Polished alone = Minimise(CoordinateSearch, RotatedValley, screen);
  const Polished screened = Minimise(ScreenedBobyqa, RotatedValley, 1000000);
  EXPECT_FALSE(alone.outcome.converged);
  EXPECT_GT(RotatedValley(alone.x), kValleySolved);
  EXPECT_TRUE(screened.outcome.converged);
  EXPECT_LT(RotatedValley(screened.x), kValleySolved);
  // More than 1300 evaluations means that BOBYQA ran too; the next check then requires the
  // reported count to include both stages.
  EXPECT_GT(screened.made, screen);
  EXPECT_EQ(screened.outcome.evaluations, screened.made);
}

TEST(ScreenedBobyqa, StopsWhenTheCallerStopsDuringTheCoordinateSearch) {
  // Far below the screen's 1300, so the refusal comes from the caller and not from the cut-off.
  constexpr long long kLimit = 50;
  const Polished screened = Minimise(ScreenedBobyqa, RotatedValley, kLimit);
  EXPECT_FALSE(screened.outcome.converged);
  EXPECT_EQ(screened.made, kLimit);
  EXPECT_EQ(screened.outcome.evaluations, kLimit);
}

}  // namespace
