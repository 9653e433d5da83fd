// The rule that ends the restarts of a run without a budget.
#include "tovsearch/minimize/restart_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using tov_detail::RestartRule;

// One phase recorded, then whether the patience in phases is spent.
bool PhaseDone(RestartRule& rule, bool has, double best) {
  rule.Record(has, best, 0);
  return rule.PhasesSpent();
}

TEST(RestartRule, EndsAfterItsPatienceOfPhasesWithoutAGainAndAGainStartsTheCountAgain) {
  constexpr int kArguments = 2;
  const int patience = RestartRule::Patience(kArguments);
  EXPECT_EQ(patience, RestartRule::kBaseRestarts + RestartRule::kRestartsPerArgument * 2);
  EXPECT_EQ(RestartRule::Patience(10), RestartRule::kMostRestarts);
  EXPECT_EQ(RestartRule::Patience(5000), RestartRule::kMostRestarts);
  RestartRule rule(kArguments);
  EXPECT_FALSE(PhaseDone(rule, false, NAN));  // a first phase with no number yet
  EXPECT_FALSE(PhaseDone(rule, true, 5.0));   // the first value is a gain
  for (int k = 1; k < patience - 1; ++k) EXPECT_FALSE(PhaseDone(rule, true, 5.0)) << k;
  // Below the tolerance is no gain; above it the count starts again.
  EXPECT_FALSE(PhaseDone(rule, true, 5.0 - 0.5 * RestartRule::kTolerance * 6.0));
  EXPECT_FALSE(PhaseDone(rule, true, 4.0));
  for (int k = 1; k < patience; ++k) EXPECT_FALSE(PhaseDone(rule, true, 4.0)) << k;
  // A restored memory goes on where the saved one stood.
  RestartRule copy(kArguments);
  copy.Restore(rule.memory());
  EXPECT_TRUE(PhaseDone(rule, true, 4.0));
  EXPECT_TRUE(PhaseDone(copy, true, 4.0));
}

TEST(RestartRule, ThePatienceInEvaluationsIsTwiceTheEvaluationsToTheLastGainWithinItsBounds) {
  struct Case {
    long long gainAt;
    long long patience;
  };
  const Case cases[] = {
      {0, 2000},       {100, 2000},     {1000, 2000},      {1001, 2002},        {5000, 10000},
      {50000, 100000}, {50001, 100000}, {1000000, 100000}, {LLONG_MAX, 100000},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RestartRule::EvaluationPatience(c.gainAt), c.patience) << c.gainAt;
  }
}

TEST(RestartRule, EndsOnlyWhenBothItsPhasesAndItsEvaluationsSinceTheLastGainAreSpent) {
  RestartRule rule(2);
  rule.Record(true, 1.0, 1000);  // a gain after 1,000 evaluations: patience 2,000
  EXPECT_EQ(rule.memory().gainAt, 1000);
  // Enough phases, too few evaluations.
  for (int k = 1; k <= RestartRule::kLeastRestarts; ++k) rule.Record(true, 1.0, 1000 + k);
  EXPECT_FALSE(rule.EvaluationsSpent(2999));
  EXPECT_TRUE(rule.EvaluationsSpent(3000));
  // Enough evaluations, too few phases: a gain starts both counts again.
  rule.Record(true, 0.5, 20000);
  EXPECT_EQ(rule.memory().gainAt, 20000);
  for (int k = 1; k < RestartRule::kLeastRestarts; ++k) rule.Record(true, 0.5, 20000 + k);
  EXPECT_FALSE(rule.EvaluationsSpent(10000000));
  rule.Record(false, NAN, 30000);  // a phase with no value is no gain
  EXPECT_TRUE(rule.EvaluationsSpent(60000));
  EXPECT_FALSE(rule.EvaluationsSpent(59999));
  // A restored memory, evaluations at the gain included, ends where the saved one does.
  RestartRule copy(2);
  copy.Restore(rule.memory());
  EXPECT_FALSE(copy.EvaluationsSpent(59999));
  EXPECT_TRUE(copy.EvaluationsSpent(60000));
}

}  // namespace
