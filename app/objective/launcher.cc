/*
 * Runs jobs from other threads one after another on a single long-lived thread. Run queues a
 * pointer to a request on its own stack and sleeps until Loop marks it done; an exception travels
 * back in the same request.
 */
#include "app/objective/launcher.h"

#include <pthread.h>
#include <signal.h>

namespace tov_app {

Launcher::Launcher() {
  // The thread inherits this mask; faults stay unblocked, so a crash reaches its handler.
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&blocked, fault);
  }
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  try {
    m_thread = std::thread([this] { Loop(); });
  } catch (...) {
    // The caller's mask is restored on both paths, since it was changed only for the new thread to
    // inherit.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

Launcher::~Launcher() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_asked.notify_one();
  m_thread.join();
}

void Launcher::Run(const std::function<void()>& job) {
  Request request{&job, nullptr};
  std::unique_lock<std::mutex> lock(m_mutex);
  m_requests.push_back(&request);
  m_asked.notify_one();
  m_done.wait(lock, [&request] { return request.done; });
  if (request.error) std::rethrow_exception(request.error);
}

void Launcher::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_asked.wait(lock, [this] { return m_quit || !m_requests.empty(); });
    // Quit counts only once the queue is empty, so queued jobs still run.
    if (m_requests.empty()) return;
    Request* const request = m_requests.front();
    m_requests.pop_front();
    lock.unlock();
    try {
      (*request->job)();
    } catch (...) {
      request->error = std::current_exception();
    }
    lock.lock();
    request->done = true;
    // Callers share this condition, so all wake and each checks its own request.
    m_done.notify_all();
  }
}

}  // namespace tov_app
