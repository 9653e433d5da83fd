/*
 * Runs the coordinate search on functions whose answers are known: one with many arguments and
 * widely spread curvatures, one whose minimum is cut off by the box, and one that is not a number
 * in part of the box. Each test fills an Objective, which counts evaluations and refuses them past
 * a limit, passes it through Search, and compares the outcome and the final point with what the
 * Objective recorded.
 */
#include "tovsearch/polish/coordinate_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <vector>

namespace {

using tov_detail::CoordinateSearch;
using tov_detail::LocalOutcome;

// A separable quadratic is solved far below the step tolerance: its parabolas are exact.
constexpr double kSolved = 1e-12;
constexpr double kTolerance = 1e-8;

// The tests fill this by position, so the order of the fields matters; `outside` is left out there
// and starts false.
struct Objective {
  std::function<double(std::span<const double>)> f;
  int n;
  long long limit;
  long long made = 0;
  std::vector<double> lower, upper;
  bool outside = false;

  // The limit is checked before anything is counted, so a refused call changes nothing and `made`
  // is exactly the number of values handed out.
  static bool Evaluate(const double* x, double* value, void* context) {
    Objective& o = *static_cast<Objective*>(context);
    if (o.made >= o.limit) return false;
    ++o.made;
    for (int i = 0; i < o.n; ++i) o.outside |= x[i] < o.lower[i] || x[i] > o.upper[i];
    *value = o.f(std::span<const double>(x, static_cast<std::size_t>(o.n)));
    return true;
  }
};

// `x` is the start on entry and the result on return; its size must equal o.n, since the step
// vector is sized from it.
LocalOutcome Search(Objective& o, std::vector<double>& x) {
  const std::vector<double> step(x.size(), 1.0);
  return CoordinateSearch(o.n, o.lower.data(), o.upper.data(), x.data(), step.data(), kTolerance,
                          Objective::Evaluate, &o);
}

TEST(CoordinateSearch, SolvesAnIllConditionedSeparableQuadraticInAFewEvaluationsPerArgument) {
  constexpr int kArguments = 300;
  Objective o{[](std::span<const double> x) {
                double sum = 0.0;
                for (std::size_t i = 0; i < x.size(); ++i) {
                  const double d = x[i] - 0.01 * static_cast<double>(i);
                  // The weights run from 1 for the first argument to 10^6 for the last, and the
                  // minimum is 0 at 0.01 * i, from 0 to 2.99, inside the box.
                  sum += std::pow(10.0, 6.0 * static_cast<double>(i) / (x.size() - 1)) * d * d;
                }
                return sum;
              },
              kArguments,
              1000000,
              0,
              std::vector<double>(kArguments, -5.0),
              std::vector<double>(kArguments, 5.0)};
  std::vector<double> x(kArguments, 0.0);
  const LocalOutcome r = Search(o, x);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.evaluations, o.made);
  // Calls f directly and not through Evaluate, so the check does not add to `made`.
  EXPECT_LT(o.f(x), kSolved);
  EXPECT_LT(o.made, 100 * kArguments);
  EXPECT_FALSE(o.outside);
}

TEST(CoordinateSearch, StopsAtABoundAndWhenNoMoreEvaluationsMayBeMade) {
  // The minimum lies beyond the upper bound of the first argument and the lower of the second.
  Objective pressed{[](std::span<const double> x) {
                      return (x[0] - 9.0) * (x[0] - 9.0) + (x[1] + 9.0) * (x[1] + 9.0);
                    },
                    2,
                    10000,
                    0,
                    {-1.0, -2.0},
                    {1.0, 2.0}};
  std::vector<double> x{0.0, 0.0};
  EXPECT_TRUE(Search(pressed, x).converged);
  // Exact equality: the search must land on the bounds themselves, not just near them.
  EXPECT_EQ(x, (std::vector<double>{1.0, -2.0}));
  EXPECT_FALSE(pressed.outside);

  Objective cut{pressed.f, 2, 5, 0, {-1.0, -2.0}, {1.0, 2.0}};
  std::vector<double> y{0.0, 0.0};
  const LocalOutcome r = Search(cut, y);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.evaluations, 5);
  // The start is worth 81 + 81 = 162; a search cut off after 5 evaluations must still leave a
  // point no worse.
  EXPECT_LE(cut.f(y), cut.f(std::vector<double>{0.0, 0.0}));

  // A value that is not a number never wins.
  Objective holes{
      [](std::span<const double> x) { return x[0] > 0.25 ? NAN : (x[0] - 1) * (x[0] - 1); },
      1,
      10000,
      0,
      {-1.0},
      {1.0}};
  // The start is worth 1 and the edge at 0.25 is worth 0.5625; the parabola's own minimum, at 1,
  // lies among the values that are not numbers, so the edge is the best reachable point.
  std::vector<double> z{0.0};
  Search(holes, z);
  EXPECT_LE(z[0], 0.25);
  EXPECT_GT(z[0], 0.25 - 1e-6);
}

}  // namespace
