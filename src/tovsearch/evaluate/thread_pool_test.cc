// The pool: every index once, a stop, an exception carried back, pools used from inside pools.
#include "tovsearch/evaluate/thread_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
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

// Jobs that end before the workers wake, and workers that wake for a job already over and meet
// the next one: each job still runs each of its indices once, and its count says so.
TEST(ThreadPool, JobsThatEndBeforeAWorkerWakesRunEveryIndexOnce) {
  ThreadPool pool(8);
  constexpr int kJobs = 300;
  for (int job = 0; job < kJobs; ++job) {
    const int count = 1 + job % 7;  // often fewer indices than threads
    Counts counts(count);
    const int returned = pool.Run(
        count,
        [](void* c, int i) {
          static_cast<Counts*>(c)->hits[static_cast<unsigned>(i)].fetch_add(1);
          return true;
        },
        &counts);
    EXPECT_EQ(returned, count) << job;
    for (int i = 0; i < count; ++i) EXPECT_EQ(counts.hits[static_cast<unsigned>(i)], 1) << job;
    // Now and then long enough for the workers to fall asleep before the next job.
    if (job % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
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

// A worker's mask as a task on it sees it: the host's asynchronous signals blocked, the signals
// of a fault not (a blocked fault would kill the process past the host's handler).
TEST(ThreadPool, WorkersBlockAsynchronousSignalsButNotThoseOfAFault) {
  struct Masks {
    std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<sigset_t> seen;  // one per task run on a worker
  } masks;
  ThreadPool pool(3);
  ASSERT_EQ(pool.Threads(), 3);
  // The calling thread's tasks wait for a worker's, so the workers get some however late they
  // wake.
  pool.Run(
      50,
      [](void* c, int) {
        auto& m = *static_cast<Masks*>(c);
        if (std::this_thread::get_id() == m.caller) {
          for (;;) {
            {
              const std::lock_guard<std::mutex> lock(m.mutex);
              if (!m.seen.empty()) return true;
            }
            std::this_thread::yield();
          }
        }
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        const std::lock_guard<std::mutex> lock(m.mutex);
        m.seen.push_back(mask);
        return true;
      },
      &masks, 1);
  ASSERT_FALSE(masks.seen.empty()) << "no task ran on a worker";
  for (const sigset_t& mask : masks.seen) {
    for (const int blocked :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD, SIGALRM, SIGPIPE}) {
      EXPECT_EQ(sigismember(&mask, blocked), 1) << "signal " << blocked;
    }
    for (const int open : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
      EXPECT_EQ(sigismember(&mask, open), 0) << "signal " << open;
    }
  }
}

}  // namespace
