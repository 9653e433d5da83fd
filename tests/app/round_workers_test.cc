#include "app/objective/round_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <vector>

namespace {

using tov_app::RoundWorkers;

TEST(RoundWorkersTest, RunsEveryTaskOnceAndAllAtOnce) {
  RoundWorkers workers;
  for (const int count : {1, 4, 2, 6}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    // Each task waits for all the others: the round ends only when they ran side by side.
    std::latch together(count);
    workers.Run(count, [&](int i) {
      runs[static_cast<std::size_t>(i)].fetch_add(1);
      together.arrive_and_wait();
    });
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
  }
}

TEST(RoundWorkersTest, RethrowsTheLowestTasksExceptionOnceAllHaveEnded) {
  RoundWorkers workers;
  std::atomic<int> ended{0};
  try {
    workers.Run(4, [&](int i) {
      ended.fetch_add(1);
      if (i >= 2) throw std::runtime_error("task " + std::to_string(i));
    });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
  EXPECT_EQ(ended.load(), 4);
  // The workers are still there for the next round.
  std::atomic<int> runs{0};
  workers.Run(3, [&](int) { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
