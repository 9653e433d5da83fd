// The rule that ends the restarts of a run without a budget.
#include "tovsearch/minimize/restart_rule.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tov_detail::RestartRule;

TEST(RestartRule, EndsAfterItsPatienceOfPhasesWithoutAGainAndAGainStartsTheCountAgain) {
  constexpr int kArguments = 2;
  const int patience = RestartRule::Patience(kArguments);
  EXPECT_EQ(patience, RestartRule::kBaseRestarts + RestartRule::kRestartsPerArgument * 2);
  EXPECT_EQ(RestartRule::Patience(10), RestartRule::kMostRestarts);
  EXPECT_EQ(RestartRule::Patience(5000), RestartRule::kMostRestarts);
  RestartRule rule(kArguments);
  EXPECT_FALSE(rule.Done(false, NAN));  // a first phase with no number yet
  EXPECT_FALSE(rule.Done(true, 5.0));   // the first value is a gain
  for (int k = 1; k < patience - 1; ++k) EXPECT_FALSE(rule.Done(true, 5.0)) << k;
  // Below the tolerance is no gain; above it the count starts again.
  EXPECT_FALSE(rule.Done(true, 5.0 - 0.5 * RestartRule::kTolerance * 6.0));
  EXPECT_FALSE(rule.Done(true, 4.0));
  for (int k = 1; k < patience; ++k) EXPECT_FALSE(rule.Done(true, 4.0)) << k;
  // A restored memory goes on where the saved one stood.
  RestartRule copy(kArguments);
  copy.Restore(rule.memory());
  EXPECT_TRUE(rule.Done(true, 4.0));
  EXPECT_TRUE(copy.Done(true, 4.0));
}

}  // namespace
