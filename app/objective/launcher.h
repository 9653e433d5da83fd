// One thread, alive as long as the object, on which an objective starts all its programs. A
// program started with PR_SET_PDEATHSIG dies when the thread that started it ends, and the
// threads that evaluate points come and go while the programs live on (the library makes a new
// pool when a run changes its number of threads); this thread ends only after the programs.
//
// Thread-safety: Run may be called from several threads at once; the jobs run one at a time.
#ifndef TOVSEARCH_APP_OBJECTIVE_LAUNCHER_H_
#define TOVSEARCH_APP_OBJECTIVE_LAUNCHER_H_

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tov_app {

class Launcher {
 public:
  // Starts the thread, with every asynchronous signal blocked (the host's handlers run on its
  // own threads). Throws std::system_error when no thread can be started.
  Launcher();
  // Ends the thread once the jobs asked for have run. No Run may be called after.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Runs `job` on the thread and waits for it; rethrows what it threw.
  void Run(const std::function<void()>& job);

 private:
  struct Request {
    const std::function<void()>* job;
    std::exception_ptr error;
    bool done = false;
  };
  void Loop();

  std::mutex m_mutex;
  std::condition_variable m_asked;  // a request came, or the quit
  std::condition_variable m_done;   // a request has run
  std::deque<Request*> m_requests;
  bool m_quit = false;
  std::thread m_thread;  // last: started once the rest is ready
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_LAUNCHER_H_
