// The rule that ends a search phase once it stops improving.
#include "tovsearch/minimize/stop_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using tov_detail::StallRule;

TEST(StallRule, WaitsOneStepUpToFiftyArgumentsAndOneMorePerFourBeyond) {
  const struct {
    int n, window;
  } cases[] = {{1, 1}, {50, 1}, {51, 2}, {54, 2}, {55, 3}, {101, 14}, {1000, 239}};
  for (const auto& c : cases) EXPECT_EQ(StallRule::Window(c.n), c.window) << c.n;

  // Window 2: one step without a gain is not yet a stall; a gain starts the count again.
  StallRule rule(1e-3, 51);
  const std::vector<double> bests = {10.0, 10.0, 9.0, 9.0, 9.0};
  const std::vector<bool> stalled = {false, false, false, false, true};
  for (std::size_t k = 0; k < bests.size(); ++k) EXPECT_EQ(rule.Stalled(bests[k]), stalled[k]) << k;
  StallRule never(0.0, 51);
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(never.Stalled(1.0));
}

TEST(StallRule, WithABudgetLetsEveryOtherPhaseWaitLongerThanTheLast) {
  const struct {
    int n, phase;
    bool budgeted;
    int window;
  } cases[] = {{5, 0, true, 1},   {5, 1, true, 1},       {5, 2, true, 1},  {5, 3, true, 3},
               {5, 7, true, 17},  {5, 8, true, 1},       {5, 7, false, 1}, {55, 3, true, 10},
               {55, 3, false, 3}, {5, 61, true, INT_MAX}};
  for (const auto& c : cases) {
    EXPECT_EQ(StallRule::Window(c.n, c.phase, c.budgeted), c.window)
        << c.n << " " << c.phase << " " << c.budgeted;
  }

  // Phase 3 with a budget: two steps without a gain are not yet a stall, the third is.
  StallRule rule(1e-3, 5, 3, true);
  const std::vector<double> bests = {10.0, 10.0, 10.0, 10.0};
  const std::vector<bool> stalled = {false, false, false, true};
  for (std::size_t k = 0; k < bests.size(); ++k) EXPECT_EQ(rule.Stalled(bests[k]), stalled[k]) << k;
}

}  // namespace
