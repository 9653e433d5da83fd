#include "tovsearch/platform/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Event, IsManualResetAndStartsAsAsked) {
  CTovEvent clear;
  CTovEvent set(1);
  EXPECT_EQ(clear.IsSet(), 0);
  EXPECT_EQ(set.IsSet(), 1);
  clear.Set();
  EXPECT_EQ(clear.IsSet(), 1);
  EXPECT_EQ(clear.IsSet(), 1);  // stays signalled until Reset
  EXPECT_EQ(clear.Wait(0), 1);
  clear.Reset();
  EXPECT_EQ(clear.IsSet(), 0);
  EXPECT_EQ(clear.Wait(0), 0);
  EXPECT_EQ(clear.Wait(5), 0);
}

TEST(Event, WaitWakesWhenAnotherThreadSignals) {
  CTovEvent event;
  std::thread setter([&event] { event.Set(); });
  EXPECT_EQ(event.Wait(-1), 1);
  setter.join();
}

}  // namespace
