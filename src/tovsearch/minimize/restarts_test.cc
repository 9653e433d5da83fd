// The settings of each search phase: which phases make a line search.
#include "tovsearch/minimize/restarts.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "tovsearch/minimize.h"

namespace {

using tovsearch::Bound;
using tovsearch::Options;

TEST(PhaseScenario, OnlyTheQuickFirstPhaseOfARunWithALogScaleMakesNoLineSearch) {
  const struct {
    int scenario, phase, n;
    bool quickFirst, logScale;
    int expected;
  } cases[] = {
      {2, 0, 3, true, true, 1}, {2, 0, 50, true, true, 1}, {2, 0, 51, true, true, 2},
      {2, 1, 3, true, true, 2}, {2, 0, 3, false, true, 2}, {2, 0, 3, true, false, 2},
      {1, 0, 3, true, true, 1}, {0, 0, 3, true, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tov_detail::PhaseScenario(c.scenario, c.phase, c.n, c.quickFirst, c.logScale),
              c.expected)
        << c.scenario << " " << c.phase << " " << c.n << " " << c.quickFirst << " " << c.logScale;
  }
  EXPECT_TRUE(tov_detail::QuickFirst(true, -1));
  EXPECT_FALSE(tov_detail::QuickFirst(true, 0));
  EXPECT_FALSE(tov_detail::QuickFirst(false, -1));
}

// Quadratic in x with its minimum at 1e-4 of every argument.
double QuadraticInX(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += (v - 1e-4) / 1e-4 * ((v - 1e-4) / 1e-4);
  return sum / 100;
}

TEST(PhaseScenario, TheFirstStepOfAPolishedLogScaleRunCostsItsPointsAlone) {
  const struct {
    const char* name;
    bool logScale, polish;
    bool lineSearch;
  } cases[] = {{"log scale", true, true, false},
               {"linear scale", false, true, true},
               {"log scale without the polish", true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bound> box(3, Bound{1e-6, 1, false, c.logScale});
    Options o;
    o.seed = 2;
    o.max_evaluations = 600;
    o.polish = c.polish;
    std::vector<long long> evaluations;
    o.progress = [&evaluations](const tovsearch::Progress& p) {
      evaluations.push_back(p.evaluations);
      return true;
    };
    tovsearch::Minimize(QuadraticInX, box, o);
    ASSERT_GE(evaluations.size(), 2u);
    // The first points, then the step's own: as many again.
    const long long points = 2LL * o.points;
    if (c.lineSearch) {
      EXPECT_GT(evaluations[0], points);
    } else {
      EXPECT_EQ(evaluations[0], points);
    }
  }
}

}  // namespace
