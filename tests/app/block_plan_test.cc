#include "app/objective/block_plan.h"

#include <gtest/gtest.h>

namespace {

using tov_app::BlockPlan;

// Times of a cheap program (a few microseconds a point) and a dear one (a millisecond), with a
// round trip of 20 us; a block on another thread costs two round trips more.
constexpr double kTripSeconds = 20e-6;
constexpr double kCheapPointSeconds = 2e-6;
constexpr double kDearPointSeconds = 1e-3;

TEST(BlockPlanTest, CheapProgramsGetOneBlockAndDearOnesEveryProgram) {
  struct Case {
    int points, programs;
    double pointSeconds;
    int blocks;
  };
  const Case cases[] = {
      {20, 8, kCheapPointSeconds, 1},
      {8, 8, kCheapPointSeconds, 1},
      {200, 8, kCheapPointSeconds, 3},  // 67 points a block: 134 us against 100 us of trips
      {20, 8, kDearPointSeconds, 7},    // 3 points on the longest, as with 8 blocks
      {8, 8, kDearPointSeconds, 8},
      {8, 3, kDearPointSeconds, 3},  // never more than the programs
      {2, 8, kDearPointSeconds, 2},  // nor than the points
      {1, 8, kDearPointSeconds, 1},
      {20, 1, kDearPointSeconds, 1},
      {20, 8, kTripSeconds, 3},  // 7 points a block: 5 + 7 trips
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlockPlan::Blocks(c.points, c.programs, c.pointSeconds, kTripSeconds), c.blocks)
        << c.points << " points, " << c.programs << " programs, " << c.pointSeconds << " s";
  }
}

TEST(BlockPlanTest, SplitsIntoBlocksOfTwoUntilItKnowsTheTimeOfAPoint) {
  BlockPlan plan;
  EXPECT_FALSE(plan.KnowsPointTime());
  EXPECT_EQ(plan.Choose(20, 8), 8);
  EXPECT_EQ(plan.Choose(9, 8), 4);
  EXPECT_EQ(plan.Choose(1, 8), 1);
  // One answer a block gives the round trip only.
  plan.Record(1, kTripSeconds + kCheapPointSeconds, 0, false);
  EXPECT_EQ(plan.Choose(20, 8), 8);
  plan.Record(11, kTripSeconds + kCheapPointSeconds, 10 * kCheapPointSeconds, false);
  EXPECT_EQ(plan.Choose(20, 8), 1);
}

TEST(BlockPlanTest, AProgramsStartIsNoRoundTrip) {
  // The first answers of programs just started, 50 ms late by their start.
  constexpr double kStartSeconds = 0.05;
  BlockPlan cheap;
  cheap.Record(2, kStartSeconds, kCheapPointSeconds, true);
  EXPECT_TRUE(cheap.KnowsPointTime());
  EXPECT_EQ(cheap.Choose(20, 8), 1);
  BlockPlan dear;
  dear.Record(2, kStartSeconds + kDearPointSeconds, kDearPointSeconds, true);
  EXPECT_EQ(dear.Choose(8, 8), 8);
}

TEST(BlockPlanTest, FollowsAProgramThatBecomesDear) {
  BlockPlan plan;
  plan.Record(10, kTripSeconds + kCheapPointSeconds, 9 * kCheapPointSeconds, false);
  EXPECT_EQ(plan.Choose(8, 8), 1);
  for (int block = 0; block < 20; ++block) {
    plan.Record(2, kTripSeconds + kDearPointSeconds, kDearPointSeconds, false);
  }
  EXPECT_EQ(plan.Choose(8, 8), 8);
}

}  // namespace
