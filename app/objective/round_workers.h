// Threads that run the blocks of a round beside the calling thread, kept from round to round so
// that a round costs a wake-up of the workers it needs, not a thread start.
//
// Thread-safety: one Run at a time.
#ifndef TOVSEARCH_APP_OBJECTIVE_ROUND_WORKERS_H_
#define TOVSEARCH_APP_OBJECTIVE_ROUND_WORKERS_H_

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tov_app {

class RoundWorkers {
 public:
  RoundWorkers() = default;
  // Waits for the workers to end; no Run may be under way.
  ~RoundWorkers();
  RoundWorkers(const RoundWorkers&) = delete;
  RoundWorkers& operator=(const RoundWorkers&) = delete;

  // Runs task(0) to task(count - 1) at once, task(0) on the calling thread, and returns when all
  // have ended; rethrows the exception of the lowest task that threw. Workers are started as
  // needed (count - 1), from the calling thread, whose signal mask they inherit.
  void Run(int count, const std::function<void(int)>& task);

 private:
  void Loop();
  // Takes the next task, or -1 when none is left; with m_mutex held.
  int Take();

  std::mutex m_mutex;
  std::condition_variable m_asked;  // tasks to take, or the quit
  std::condition_variable m_done;   // the round's last task ended
  const std::function<void(int)>* m_task = nullptr;
  int m_next = 0;     // the next task to take
  int m_count = 0;    // tasks of the round
  int m_running = 0;  // tasks taken and not ended
  std::vector<std::exception_ptr> m_errors;
  bool m_quit = false;
  std::vector<std::thread> m_threads;
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_ROUND_WORKERS_H_
