// The pool: every index once, a stop, an exception carried back, pools used from inside pools.
#include "tovsearch/evaluate/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

using tov_detail::ThreadPool;

struct Counts {
  std::vector<std::atomic<int>> hits;
  explicit Counts(int n) : hits(static_cast<unsigned>(n)) {}
};

TEST(ThreadPool, RunsEveryIndexExactlyOnceJobAfterJob) {
  ThreadPool pool(4);
  EXPECT_EQ(pool.Threads(), 4);
  for (int count : {0, 1, 3, 100, 1000}) {
    Counts counts(count);
    pool.Run(
        count,
        [](void* c, int i) {
          static_cast<Counts*>(c)->hits[static_cast<unsigned>(i)].fetch_add(1);
          return true;
        },
        &counts);
    for (int i = 0; i < count; ++i) EXPECT_EQ(counts.hits[static_cast<unsigned>(i)], 1) << i;
  }
}

TEST(ThreadPool, AFalseReturnStartsNoFurtherIndex) {
  ThreadPool pool(8);
  struct Job {
    std::atomic<int> calls{0};
  } job;
  const int returned = pool.Run(
      100000,
      [](void* c, int i) {
        Job& j = *static_cast<Job*>(c);
        j.calls.fetch_add(1);
        return i != 10;
      },
      &job);
  // The others stop at their next index: far from all of them are started.
  EXPECT_LT(job.calls.load(), 100000);
  EXPECT_EQ(returned, job.calls.load());
}

TEST(ThreadPool, AnExceptionOfATaskIsRethrownOnTheCallingThreadAfterTheOthersEnd) {
  ThreadPool pool(4);
  std::atomic<int> running{0};
  try {
    pool.Run(
        1000,
        [](void* c, int i) {
          auto& r = *static_cast<std::atomic<int>*>(c);
          r.fetch_add(1);
          if (i == 5) {
            r.fetch_sub(1);
            throw std::out_of_range("index 5");
          }
          r.fetch_sub(1);
          return true;
        },
        &running);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "index 5");
  }
  EXPECT_EQ(running.load(), 0);
  // The pool is still usable.
  Counts counts(10);
  pool.Run(
      10,
      [](void* c, int i) {
        static_cast<Counts*>(c)->hits[static_cast<unsigned>(i)].fetch_add(1);
        return true;
      },
      &counts);
  for (auto& hit : counts.hits) EXPECT_EQ(hit, 1);
}

TEST(ThreadPool, ATaskMayRunAJobOfAnotherPool) {
  struct Nested {
    std::atomic<int> inner{0};
  } nested;
  ThreadPool outer(3);
  outer.Run(
      6,
      [](void* c, int) {
        auto& n = *static_cast<Nested*>(c);
        ThreadPool inner(2);
        inner.Run(
            5,
            [](void* c2, int) {
              static_cast<std::atomic<int>*>(c2)->fetch_add(1);
              return true;
            },
            &n.inner);
        return true;
      },
      &nested);
  EXPECT_EQ(nested.inner.load(), 30);
}

}  // namespace
