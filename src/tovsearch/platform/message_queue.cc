#include "tovsearch/platform/message_queue.h"

#include <chrono>
#include <new>

CTovMessageQueue::CTovMessageQueue(int capacity)
    : m_ring(nullptr),
      m_capacity(capacity < 1 ? 1 : capacity),
      m_head(0),
      m_count(0),
      m_notify(nullptr),
      m_notifyContext(nullptr) {
  m_ring = new (std::nothrow) TovMessage[static_cast<unsigned>(m_capacity)];
  // Without storage the queue refuses every post.
  if (m_ring == nullptr) m_capacity = 0;
}

CTovMessageQueue::~CTovMessageQueue() { delete[] m_ring; }

int CTovMessageQueue::Post(unsigned int message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count >= m_capacity) return 0;
    m_ring[(m_head + m_count) % m_capacity] = TovMessage{message, wParam, lParam};
    ++m_count;
  }
  m_posted.notify_one();
  // The hook is read and called under its own lock, so SetNotify cannot retire it mid-call;
  // the queue's lock is free meanwhile, so the hook may take messages.
  std::lock_guard<std::recursive_mutex> hookLock(m_notifyMutex);
  if (m_notify != nullptr) m_notify(m_notifyContext);
  return 1;
}

int CTovMessageQueue::Get(TovMessage* message, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto waiting = [this] { return m_count > 0; };
  // A poll never waits: even a zero-length timed wait costs a system call and the timer's slack.
  if (timeoutMs == 0 && m_count == 0) return 0;
  if (timeoutMs < 0) {
    m_posted.wait(lock, waiting);
  } else if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), waiting)) {
    return 0;
  }
  if (message != nullptr) *message = m_ring[m_head];
  m_head = (m_head + 1) % m_capacity;
  --m_count;
  return 1;
}

int CTovMessageQueue::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

void CTovMessageQueue::SetNotify(void (*notify)(void* context), void* context) {
  std::lock_guard<std::recursive_mutex> hookLock(m_notifyMutex);
  m_notify = notify;
  m_notifyContext = context;
}
