// Which phases of a run are evolution-strategy phases.
#include "tovsearch/minimize/phase_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov_detail {
namespace {

using tovsearch::Bound;

std::vector<Bound> Box(int real, int integers, int fixed = 0) {
  std::vector<Bound> box(static_cast<unsigned>(real), Bound{-1.0, 1.0});
  for (int i = 0; i < integers; ++i) box.push_back(Bound{0, 9, true});
  for (int i = 0; i < fixed; ++i) box.push_back(Bound{2.0, 2.0});
  return box;
}

// The strategy phases among the first nine, as a string of 0 and 1.
std::string StrategyPhases(const std::vector<Bound>& box, long long budget) {
  tovsearch::Options options;
  options.max_evaluations = budget;
  const PhasePlan plan(options, ArgumentKinds(box));
  std::string phases;
  for (int phase = 0; phase < 9; ++phase) phases += plan.IsStrategy(phase) ? '1' : '0';
  EXPECT_EQ(plan.has_strategy(), phases.find('1') != std::string::npos);
  return phases;
}

TEST(PhasePlan, StrategyPhasesComeOnlyWithABudgetLargeEnoughAndTwoRealArguments) {
  struct Case {
    const char* name;
    std::vector<Bound> box;
    long long budget;
    const char* phases;
  };
  const Case cases[] = {
      {"no budget", Box(5, 0), 0, "000000000"},
      {"no budget, two arguments: every fourth", Box(2, 0), 0, "010001000"},
      {"no budget, three arguments", Box(3, 0), 0, "000000000"},
      {"no budget, two arguments of which one is an integer", Box(1, 1), 0, "000000000"},
      {"just short of 5,000 per argument", Box(5, 0), 24999, "000000000"},
      {"5,000 per argument: every second phase", Box(5, 0), 25000, "010101010"},
      {"two arguments: every fourth", Box(2, 0), 10000, "010001000"},
      {"one argument", Box(1, 0), 1000000, "000000000"},
      {"fixed arguments are not counted", Box(3, 0, 4), 15000, "010101010"},
      {"integers: 1,000 per argument", Box(2, 3), 5000, "010101010"},
      {"integers, just short", Box(2, 3), 4999, "000000000"},
      {"one real argument among integers", Box(1, 4), 1000000, "000000000"},
      {"all integers", Box(0, 4), 1000000, "000000000"},
      {"more than 100 arguments", Box(101, 0), 100000000, "000000000"},
      {"100 arguments", Box(100, 0), 500000, "010101010"},
  };
  for (const Case& c : cases) EXPECT_EQ(StrategyPhases(c.box, c.budget), c.phases) << c.name;
}

// The first nine phases: s a search phase, e a strategy phase, c the coordinate scan.
std::string Phases(const std::vector<Bound>& box, const tovsearch::Options& options) {
  const PhasePlan plan(options, ArgumentKinds(box));
  std::string phases;
  for (int phase = 0; phase < 9; ++phase) {
    EXPECT_FALSE(plan.IsScan(phase) && plan.IsStrategy(phase));
    phases += plan.IsScan(phase) ? 'c' : plan.IsStrategy(phase) ? 'e' : 's';
  }
  // The runs that afford the scan probe the centre first.
  EXPECT_EQ(plan.ProbesTheCentre(), phases.find('c') != std::string::npos);
  return phases;
}

TEST(PhasePlan, TheThirdPhaseScansTheCoordinatesOfRealArgumentsWhereTheRunCanAffordIt) {
  struct Case {
    const char* name;
    std::vector<Bound> box;
    long long budget;
    double seconds;
    int restarts;
    const char* phases;
  };
  const Case cases[] = {
      {"no budget: restarts by the rule", Box(5, 0), 0, 0.0, -1, "sscssssss"},
      {"2,000 evaluations per argument", Box(5, 0), 10000, 0.0, -1, "sscssssss"},
      {"just short of them", Box(5, 0), 9999, 0.0, -1, "sssssssss"},
      {"a time limit alone", Box(5, 0), 0, 60.0, -1, "sscssssss"},
      {"restarts of their own without a budget", Box(5, 0), 0, 0.0, 8, "sssssssss"},
      {"beside strategy phases", Box(5, 0), 25000, 0.0, -1, "seceseses"},
      {"in two arguments without a budget", Box(2, 0), 0, 0.0, -1, "secssesss"},
      {"with an integer argument", Box(4, 1), 1000000, 0.0, -1, "seseseses"},
      {"with a fixed argument", Box(4, 0, 1), 1000000, 0.0, -1, "seseseses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovsearch::Options options;
    options.max_evaluations = c.budget;
    options.max_seconds = c.seconds;
    options.restarts = c.restarts;
    EXPECT_EQ(Phases(c.box, options), c.phases);
  }
}

TEST(PhasePlan,
     InTwoArgumentsATimeLimitOrRestartsOfTheirOwnTakeTheStrategyPhasesOfARunWithoutABudget) {
  tovsearch::Options options;
  const ArgumentKinds two(Box(2, 0));
  EXPECT_TRUE(PhasePlan(options, two).has_strategy());
  options.max_seconds = 10.0;
  EXPECT_FALSE(PhasePlan(options, two).has_strategy());
  options.max_seconds = 0.0;
  options.restarts = 5;
  EXPECT_FALSE(PhasePlan(options, two).has_strategy());
}

TEST(PhasePlan, WithoutABudgetThePopulationDoublesFourTimesAtMost) {
  const PhasePlan two(tovsearch::Options{}, ArgumentKinds(Box(2, 0)));
  EXPECT_EQ(two.Population(1), 8);
  EXPECT_EQ(two.Population(17), 128);
  EXPECT_EQ(two.Population(21), 128);
  EXPECT_EQ(two.Population(1001), 128);
}

TEST(PhasePlan, ThePopulationDoublesFromOneStrategyPhaseToTheNext) {
  tovsearch::Options options;
  options.max_evaluations = 1000000;
  const PhasePlan ten(options, ArgumentKinds(Box(10, 0)));
  EXPECT_EQ(ten.Population(1), 10);  // 4 + 3 ln 10
  EXPECT_EQ(ten.Population(3), 20);
  EXPECT_EQ(ten.Population(5), 40);
  const PhasePlan two(options, ArgumentKinds(Box(2, 0)));
  EXPECT_EQ(two.Population(1), 8);  // a round of 8, not 4 + 3 ln 2
  EXPECT_EQ(two.Population(5), 16);
  EXPECT_GT(ten.Population(1001), 0);  // capped, never overflowing
}

TEST(PhasePlan, FromTheThirdStrategyPhaseOnRunsOfThreeOrMoreRealArgumentsStartAtTheBestPoint) {
  tovsearch::Options options;
  options.max_evaluations = 1000000;
  struct Case {
    const char* name;
    int arguments;
    const char* atBest;  // the first 15 phases: 1 a strategy phase that starts at the best point
  };
  const Case cases[] = {
      {"every second phase", 10, "000001010101010"},
      {"three arguments", 3, "000001010101010"},
      {"none in two arguments", 2, "000000000000000"},
  };
  for (const Case& c : cases) {
    const PhasePlan plan(options, ArgumentKinds(Box(c.arguments, 0)));
    std::string atBest;
    for (int phase = 0; phase < 15; ++phase) {
      atBest += plan.StartsAtBest(phase) ? '1' : '0';
      if (plan.IsStrategy(phase)) {
        EXPECT_EQ(plan.Step(phase), plan.StartsAtBest(phase) ? 0.1 : 0.2) << c.name << phase;
      }
    }
    EXPECT_EQ(atBest, c.atBest) << c.name;
  }
  // Without strategy phases none; with integer arguments every start is drawn.
  tovsearch::Options noBudget;
  const PhasePlan none(noBudget, ArgumentKinds(Box(10, 0)));
  const PhasePlan mixed(options, ArgumentKinds(Box(4, 6)));
  for (int phase = 0; phase < 15; ++phase) {
    EXPECT_FALSE(none.StartsAtBest(phase));
    EXPECT_FALSE(mixed.StartsAtBest(phase));
    if (mixed.IsStrategy(phase)) {
      EXPECT_EQ(mixed.Step(phase), 0.2);
    }
  }
  EXPECT_TRUE(mixed.has_strategy());
}

}  // namespace
}  // namespace tov_detail
