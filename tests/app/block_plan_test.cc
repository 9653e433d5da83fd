#include "app/objective/block_plan.h"

#include <gtest/gtest.h>

namespace {

using tov_app::BlockPlan;

// Times of a cheap program (a few microseconds a point) and a dear one (a millisecond), and of a
// hand-off to another thread.
constexpr double kCheapPointSeconds = 2e-6;
constexpr double kDearPointSeconds = 1e-3;
constexpr double kHandOffSeconds = 40e-6;

TEST(BlockPlanTest, CheapProgramsGetOneBlockAndDearOnesEveryProgram) {
  struct Case {
    int points, programs;
    double pointSeconds;
    int blocks;
  };
  const Case cases[] = {
      {20, 8, kCheapPointSeconds, 1},
      {8, 8, kCheapPointSeconds, 1},
      {200, 8, kCheapPointSeconds, 8},  // 400 us alone, 50 us + 2 hand-offs on 8
      {16, 8, 5e-6, 1},                 // 80 us alone against 10 us + 80 us
      {40, 8, 5e-6, 8},                 // 200 us alone against 25 us + 80 us
      {20, 8, kDearPointSeconds, 7},    // 3 points on the longest, as with 8 blocks
      {8, 8, kDearPointSeconds, 8},
      {8, 3, kDearPointSeconds, 3},  // never more than the programs
      {2, 8, kDearPointSeconds, 2},  // nor than the points
      {1, 8, kDearPointSeconds, 1},
      {20, 1, kDearPointSeconds, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlockPlan::Blocks(c.points, c.programs, c.pointSeconds, kHandOffSeconds), c.blocks)
        << c.points << " points, " << c.programs << " programs, " << c.pointSeconds << " s";
  }
}

TEST(BlockPlanTest, SplitsIntoBlocksOfTwoUntilItKnowsTheTimeOfAPoint) {
  BlockPlan plan;
  EXPECT_FALSE(plan.KnowsPointTime());
  EXPECT_EQ(plan.Choose(20, 8), 8);
  EXPECT_EQ(plan.Choose(9, 8), 4);
  EXPECT_EQ(plan.Choose(1, 8), 1);
  // One answer a block has no time between answers.
  plan.Record(1, 0);
  EXPECT_FALSE(plan.KnowsPointTime());
  plan.Record(11, 10 * kCheapPointSeconds);
  EXPECT_TRUE(plan.KnowsPointTime());
  EXPECT_EQ(plan.Choose(20, 8), 1);
}

TEST(BlockPlanTest, AMeasuredHandOffReplacesTheAssumedOne) {
  BlockPlan plan;
  plan.Record(11, 10 * 5e-6);
  EXPECT_EQ(plan.Choose(40, 8), 8);
  // Threads slow to wake (a busy machine): sharing out 200 us of points costs more than it saves.
  plan.RecordHandOff(200e-6);
  EXPECT_EQ(plan.Choose(40, 8), 1);
}

TEST(BlockPlanTest, FollowsAProgramThatBecomesDear) {
  BlockPlan plan;
  plan.Record(10, 9 * kCheapPointSeconds);
  EXPECT_EQ(plan.Choose(8, 8), 1);
  for (int block = 0; block < 20; ++block) plan.Record(2, kDearPointSeconds);
  EXPECT_EQ(plan.Choose(8, 8), 8);
}

}  // namespace
