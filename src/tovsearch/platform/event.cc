#include "tovsearch/platform/event.h"

#include <chrono>

CTovEvent::CTovEvent(int signalled) : m_signalled(signalled != 0 ? 1 : 0) {}

CTovEvent::~CTovEvent() = default;

void CTovEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled.store(1, std::memory_order_release);
  }
  m_changed.notify_all();
}

void CTovEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled.store(0, std::memory_order_release);
}

int CTovEvent::IsSet() const { return m_signalled.load(std::memory_order_acquire); }

int CTovEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto signalled = [this] { return m_signalled.load(std::memory_order_acquire) != 0; };
  if (timeoutMs < 0) {
    m_changed.wait(lock, signalled);
    return 1;
  }
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled) ? 1 : 0;
}
