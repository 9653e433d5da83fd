// A fixed set of worker threads that, together with the calling thread, runs the calls of one
// indexed job at a time: the evaluations of a step's points.
#ifndef TOVSEARCH_EVALUATE_THREAD_POOL_H_
#define TOVSEARCH_EVALUATE_THREAD_POOL_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tov_detail {

// Thread-safety: one job at a time. Run must not be called from inside one of its own tasks
// (that would wait on itself); a task may run jobs of other pools, as a search nested in an
// objective does with its own searcher.
class ThreadPool {
 public:
  // `threads` counts the calling thread, so threads - 1 workers are started (fewer when the
  // system refuses more; Threads() tells). The workers take no asynchronous signal (SIGINT,
  // SIGTERM, SIGCHLD...); the signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
  // SIGSYS) and SIGABRT stay unblocked, so a crash in a task reaches the host's handlers.
  explicit ThreadPool(int threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  int Threads() const { return static_cast<int>(m_workers.size()) + 1; }
  // The calls of the last job that returned normally, also after Run rethrew.
  int returned() const { return m_returned.load(std::memory_order_relaxed); }

  // Calls task(context, i) once for each i in [0, count), on the workers and the calling
  // thread, handing out indices in increasing order from a shared counter, a few at a time. A
  // call that returns false stops the job: no further index is started. Returns, once every
  // started call has returned, how many calls returned normally; an exception thrown by a call
  // stops the job likewise and is rethrown here (the first, when several are thrown).
  // `block` (at least 1) indices are taken at a time; 0 lets the pool choose (four blocks a
  // thread). Workers that wake after the last index was handed out take no part.
  int Run(int count, bool (*task)(void* context, int index), void* context, int block = 0);

 private:
  void WorkerLoop();
  // A worker woken for job `generation` joins it; false when the job is closed or over.
  bool Join(std::uint32_t generation);
  void Work();

  std::vector<std::thread> m_workers;
  // A new job is announced by a new generation; the workers spin a little, then sleep on it.
  // The calling thread wakes one sleeper and each woken worker the next, so that waking them
  // costs the calling thread one wake (all of them at once took it 120 to 150 us on a KVM
  // guest). 32 bits, so that the wait and the wake are the system's own (a wider word shares a
  // waiter table, where waking one wakes all).
  std::atomic<std::uint32_t> m_generation{0};
  std::atomic<bool> m_quit{false};
  // The current job: written by Run before it announces the job, read by the workers after.
  bool (*m_task)(void*, int) = nullptr;
  void* m_context = nullptr;
  int m_count = 0;
  int m_block = 1;                  // indices taken at a time
  std::atomic<int> m_next{0};       // the next index to hand out
  std::atomic<int> m_returned{0};   // calls that returned, added once per thread and job
  std::atomic<bool> m_stop{false};  // no further index is started
  // Who works on the current job: the job's generation (low 32 bits) above kOpen and the count
  // of workers in it. A worker joins only while the job is open; the calling thread closes it
  // once every index is handed out and waits for those in it alone, so a batch never waits for
  // a worker that was asleep to wake up.
  std::atomic<std::uint64_t> m_crew{0};
  std::mutex m_errorMutex;
  std::exception_ptr m_error;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_THREAD_POOL_H_
