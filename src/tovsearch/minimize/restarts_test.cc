// The settings of each search phase: which phase is a quick one.
#include "tovsearch/minimize/restarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "tovsearch/minimize.h"

namespace {

using tovsearch::Bound;
using tovsearch::Options;

TEST(PhaseSteps, OnlyTheFirstPhaseOfARunThatPolishesAndRestartsMakesNoStepUpToFiftyArguments) {
  const struct {
    int phase, n;
    bool quickFirst;
    int expected;
  } cases[] = {{0, 3, true, 0},
               {0, 50, true, 0},
               {0, 51, true, 1000},
               {1, 3, true, 1000},
               {0, 3, false, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(tov_detail::PhaseSteps(1000, c.phase, c.n, c.quickFirst), c.expected)
        << c.phase << " " << c.n << " " << c.quickFirst;
  }
  EXPECT_TRUE(tov_detail::QuickFirst(true, -1, 1e-3));
  EXPECT_FALSE(tov_detail::QuickFirst(true, 0, 1e-3));
  EXPECT_FALSE(tov_detail::QuickFirst(false, -1, 1e-3));
  EXPECT_FALSE(tov_detail::QuickFirst(true, -1, 0.0));
}

double Bowl(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += (v - 0.3) * (v - 0.3);
  return sum;
}

TEST(PhaseSteps, TheFirstPolishStartsFromTheBestInitialPoint) {
  const std::vector<Bound> box(3, Bound{-1, 1});
  Options o;
  o.seed = 2;
  o.max_evaluations = 200;
  std::vector<std::vector<double>> seen;
  tovsearch::Minimize(
      [&seen](std::span<const double> x) {
        seen.emplace_back(x.begin(), x.end());
        return Bowl(x);
      },
      box, o);
  const auto points = static_cast<std::ptrdiff_t>(o.points);
  ASSERT_GT(seen.size(), static_cast<std::size_t>(points));
  const auto best =
      std::min_element(seen.begin(), seen.begin() + points,
                       [](const auto& a, const auto& b) { return Bowl(a) < Bowl(b); });
  // The point after the initial ones is the polish's start: no step came between. (A start
  // nearer a bound than its first step would be moved off it by BOBYQA: this box has none.)
  EXPECT_EQ(seen[static_cast<std::size_t>(points)], *best);
}

}  // namespace
