#include "tovsearch/platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(MessageQueue, DeliversMessagesOldestFirst) {
  CTovMessageQueue queue;
  EXPECT_EQ(queue.Post(1, 10, -1), 1);
  EXPECT_EQ(queue.Post(2, 20, -2), 1);
  EXPECT_EQ(queue.Count(), 2);
  TovMessage m{};
  ASSERT_EQ(queue.Get(&m, 0), 1);
  EXPECT_EQ(m.message, 1u);
  EXPECT_EQ(m.wParam, 10u);
  EXPECT_EQ(m.lParam, -1);
  ASSERT_EQ(queue.Get(&m, 0), 1);
  EXPECT_EQ(m.message, 2u);
  EXPECT_EQ(queue.Get(&m, 0), 0);  // polls
  EXPECT_EQ(queue.Get(&m, 5), 0);  // waits a little
}

TEST(MessageQueue, AFullQueueRefusesWithoutWaitingAndWrapsAround) {
  CTovMessageQueue queue(2);
  EXPECT_EQ(queue.Post(1, 0, 0), 1);
  EXPECT_EQ(queue.Post(2, 0, 0), 1);
  EXPECT_EQ(queue.Post(3, 0, 0), 0);
  TovMessage m{};
  queue.Get(&m, 0);
  EXPECT_EQ(queue.Post(4, 0, 0), 1);
  queue.Get(&m, 0);
  EXPECT_EQ(m.message, 2u);
  queue.Get(&m, 0);
  EXPECT_EQ(m.message, 4u);

  CTovMessageQueue tiny(0);  // at least one slot
  EXPECT_EQ(tiny.Post(1, 0, 0), 1);
  EXPECT_EQ(tiny.Post(2, 0, 0), 0);
}

void CountNotify(void* context) { ++*static_cast<int*>(context); }

TEST(MessageQueue, TheNotifyHookRunsAfterEachQueuedPost) {
  CTovMessageQueue queue(1);
  int notified = 0;
  queue.SetNotify(CountNotify, &notified);
  queue.Post(1, 0, 0);
  queue.Post(2, 0, 0);  // refused: no notification
  EXPECT_EQ(notified, 1);
  queue.SetNotify(nullptr, nullptr);
  TovMessage m{};
  queue.Get(&m, 0);
  queue.Post(3, 0, 0);
  EXPECT_EQ(notified, 1);
}

TEST(MessageQueue, AfterTheHookIsRemovedItIsNeverCalledAgain) {
  // The hook's context lives only until SetNotify(nullptr) returns, as a host's window would.
  struct Hook {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
  };
  CTovMessageQueue queue;
  Hook hook;
  queue.SetNotify(
      [](void* context) {
        Hook* h = static_cast<Hook*>(context);
        h->calls.fetch_add(1);
        h->entered.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a call in flight
        h->finished.store(true);
      },
      &hook);
  std::thread poster([&queue] { queue.Post(1, 0, 0); });
  while (!hook.entered.load()) std::this_thread::yield();
  queue.SetNotify(nullptr, nullptr);
  EXPECT_TRUE(hook.finished.load());  // the call in flight ended before SetNotify returned
  poster.join();
  queue.Post(2, 0, 0);
  EXPECT_EQ(hook.calls.load(), 1);
}

TEST(MessageQueue, TheHookMayReplaceItself) {
  CTovMessageQueue queue;
  struct Self {
    CTovMessageQueue* queue;
    int calls = 0;
  } self{&queue};
  queue.SetNotify(
      [](void* context) {
        Self* s = static_cast<Self*>(context);
        ++s->calls;
        s->queue->SetNotify(nullptr, nullptr);
      },
      &self);
  queue.Post(1, 0, 0);
  queue.Post(2, 0, 0);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(queue.Count(), 2);
}

TEST(MessageQueue, AReaderOnAnotherThreadGetsEveryMessage) {
  CTovMessageQueue queue(16);
  constexpr int kMessages = 2000;
  std::thread poster([&queue] {
    for (int i = 0; i < kMessages; ++i) {
      while (queue.Post(1, static_cast<uintptr_t>(i), 0) == 0) std::this_thread::yield();
    }
  });
  TovMessage m{};
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(queue.Get(&m, -1), 1);
    ASSERT_EQ(m.wParam, static_cast<uintptr_t>(i));
  }
  poster.join();
}

}  // namespace
