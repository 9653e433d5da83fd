/*
 * Runs a numbered batch of tasks on the calling thread and on workers that persist between
 * batches. Run publishes the batch under the mutex, then it and the workers draw indices through
 * Take until none is left. Each exception is stored under its task's index, so the lowest one can
 * be rethrown once all tasks have ended.
 */
#include "app/objective/round_workers.h"

namespace tov_app {

namespace {

// Task i, with what it threw, if anything.
std::exception_ptr RunTask(const std::function<void(int)>& task, int i) {
  try {
    task(i);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

RoundWorkers::~RoundWorkers() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_asked.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

// Counts the task as running in the same locked step that hands it out, so m_running cannot reach
// 0 while a taken task is unfinished.
int RoundWorkers::Take() {
  if (m_task == nullptr || m_next >= m_count) return -1;
  ++m_running;
  return m_next++;
}

void RoundWorkers::Run(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (static_cast<int>(m_threads.size()) < count - 1) m_threads.emplace_back([this] { Loop(); });
  m_task = &task;
  m_count = count;
  // Task 0 is already the caller's; with `count` 4, tasks 1 to 3 are up for taking.
  m_next = 1;
  m_running = 1;  // task 0, here
  m_errors.assign(static_cast<std::size_t>(count), nullptr);
  lock.unlock();
  for (int i = 1; i < count; ++i) m_asked.notify_one();

  // This thread takes tasks as well: one whose worker is slow to wake runs here.
  for (int i = 0; i >= 0;) {
    const std::exception_ptr error = RunTask(task, i);
    lock.lock();
    m_errors[static_cast<std::size_t>(i)] = error;
    --m_running;
    i = Take();
    lock.unlock();
  }
  lock.lock();
  m_done.wait(lock, [this] { return m_running == 0; });
  // Keeps late-waking workers asleep, as the caller's `task` may not outlive this call.
  m_task = nullptr;
  for (const std::exception_ptr& error : m_errors) {
    if (error) std::rethrow_exception(error);
  }
}

void RoundWorkers::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_asked.wait(lock, [this] { return m_quit || (m_task != nullptr && m_next < m_count); });
    if (m_quit) return;
    const int i = Take();
    const std::function<void(int)>& task = *m_task;
    lock.unlock();
    const std::exception_ptr error = RunTask(task, i);
    lock.lock();
    m_errors[static_cast<std::size_t>(i)] = error;
    // Only the end of the last task, with none left to take, can release Run.
    if (--m_running == 0 && m_next >= m_count) m_done.notify_one();
  }
}

}  // namespace tov_app
