#include "tovsearch/evaluate/thread_pool.h"

#include "tovsearch/evaluate/cpu_relax.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <system_error>

namespace tov_detail {

namespace {

// How long a thread spins on a word before it sleeps: longer than the gap between two rounds of
// a run (a search step, a round of the polish's lanes or of a line search, with the hybrid's own
// work between them), so a busy run hands its next round to awake workers, and an idle pool
// costs nothing. A wake-up from sleep costs 50 to 150 us on a loaded guest: with 50 us of spin,
// `--command` on 8 threads made 34,000 to 39,000 evaluations a second at the defaults (n = 2,
// 20,000 evaluations), with 300 us 49,000 to 54,000; a default run of a 1 ms objective on 8
// threads (n = 10, 20,000 evaluations) reached 0.56 of the ideal with 50 us, 0.68 with 300 us,
// 0.70 with 1 ms, which would cost a machine with fewer cores than threads more.
constexpr auto kSpin = std::chrono::microseconds(300);

// ThreadPool::m_crew: the generation above the open bit above the count of workers in the job.
constexpr std::uint64_t kOpen = std::uint64_t{1} << 31;
constexpr std::uint64_t kCrew = kOpen - 1;
constexpr int kGenerationShift = 32;

std::uint64_t CrewWord(std::uint32_t generation) {
  return (std::uint64_t{generation} << kGenerationShift) | kOpen;
}

// Waits until `word` no longer holds `old`; returns the new value.
template <typename T>
T AwaitChange(const std::atomic<T>& word, T old) {
  T now = word.load(std::memory_order_acquire);
  if (now != old) return now;
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 1;; ++i) {
    CpuRelax();
    now = word.load(std::memory_order_acquire);
    if (now != old) return now;
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  for (;;) {
    word.wait(old, std::memory_order_acquire);
    now = word.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

// Every signal but those a fault raises on the thread that caused it: the host's handlers for
// Ctrl+C, timers and children always run on its own threads, while a crash in a task still
// reaches its SIGSEGV handler (a fault the thread has blocked kills the process at once,
// whatever the handler). SIGABRT stays too: abort() raises it on the calling thread.
sigset_t AsynchronousSignals() {
  sigset_t signals;
  sigfillset(&signals);
  for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&signals, synchronous);
  }
  return signals;
}

}  // namespace

ThreadPool::ThreadPool(int threads) {
  // Workers inherit the creating thread's signal mask: set theirs while they start.
  const sigset_t blocked = AsynchronousSignals();
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  try {
    m_workers.reserve(threads > 1 ? static_cast<unsigned>(threads - 1) : 0u);
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { WorkerLoop(); });
  } catch (const std::exception&) {
    // Out of threads or memory: run with the workers that did start.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ThreadPool::~ThreadPool() {
  m_quit.store(true, std::memory_order_relaxed);
  m_generation.fetch_add(1, std::memory_order_release);
  m_generation.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

int ThreadPool::Run(int count, bool (*task)(void*, int), void* context, int block) {
  m_task = task;
  m_context = context;
  m_count = count;
  // Blocks of indices keep the shared counter cool; four blocks a thread keep the load even.
  const int threads = Threads();
  m_block = count / (4 * threads) > 1 ? count / (4 * threads) : 1;
  if (block > 0) m_block = block;
  m_next.store(0, std::memory_order_relaxed);
  m_returned.store(0, std::memory_order_relaxed);
  m_stop.store(false, std::memory_order_relaxed);
  m_error = nullptr;
  const std::uint32_t generation = m_generation.load(std::memory_order_relaxed) + 1;
  m_crew.store(CrewWord(generation), std::memory_order_release);
  if (!m_workers.empty()) {
    m_generation.store(generation, std::memory_order_release);
    m_generation.notify_one();
  }
  Work();
  // Every index is handed out: no worker joins from here on; wait for those in the job.
  for (std::uint64_t crew = m_crew.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
       (crew & kCrew) != 0;) {
    crew = AwaitChange(m_crew, crew);
  }
  if (m_error) std::rethrow_exception(m_error);
  return m_returned.load(std::memory_order_relaxed);
}

void ThreadPool::WorkerLoop() {
  std::uint32_t seen = 0;
  for (;;) {
    seen = AwaitChange(m_generation, seen);
    if (m_quit.load(std::memory_order_relaxed)) return;
    m_generation.notify_one();  // the next sleeper, if any
    if (!Join(seen)) continue;
    Work();
    const std::uint64_t left = m_crew.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The last one out of a closed job tells the calling thread.
    if ((left & kCrew) == 0 && (left & kOpen) == 0) m_crew.notify_one();
  }
}

bool ThreadPool::Join(std::uint32_t generation) {
  const std::uint64_t open = CrewWord(generation);
  std::uint64_t crew = m_crew.load(std::memory_order_acquire);
  // The job of this generation while it is open, whatever the count in it.
  while ((crew & ~kCrew) == open) {
    if (m_crew.compare_exchange_weak(crew, crew + 1, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

void ThreadPool::Work() {
  int returned = 0;
  while (!m_stop.load(std::memory_order_relaxed)) {
    const int first = m_next.fetch_add(m_block, std::memory_order_relaxed);
    if (first >= m_count) break;
    const int end = first + m_block < m_count ? first + m_block : m_count;
    for (int i = first; i < end; ++i) {
      if (m_stop.load(std::memory_order_relaxed)) break;
      try {
        const bool goOn = m_task(m_context, i);
        ++returned;
        if (!goOn) m_stop.store(true, std::memory_order_relaxed);
      } catch (...) {
        m_stop.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(m_errorMutex);
        if (!m_error) m_error = std::current_exception();
      }
    }
  }
  m_returned.fetch_add(returned, std::memory_order_relaxed);
}

}  // namespace tov_detail
