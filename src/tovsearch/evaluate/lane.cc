#include "tovsearch/evaluate/lane.h"

#include <utility>

namespace tov_detail {

Lane::Lane(Body body) : m_thread([this, b = std::move(body)] { Run(b); }) {}

Lane::~Lane() {
  Cancel();
  m_thread.join();
}

void Lane::Run(const Body& body) {
  std::exception_ptr error;
  try {
    body(*this);
  } catch (...) {
    error = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_error = error;
  m_state = State::kFinished;
  m_changed.notify_all();
}

bool Lane::Evaluate(std::span<const double> points, std::span<double> values) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_cancelled) return false;
  m_request = {points, values};
  m_state = State::kAsked;
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return m_state != State::kAsked || m_cancelled; });
  const bool answered = m_state == State::kRunning && !m_cancelled;
  m_state = State::kRunning;
  return answered;
}

const Lane::Request* Lane::Next() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] {
    return m_state == State::kFinished || (m_state == State::kAsked && !m_cancelled);
  });
  if (m_state == State::kAsked) return &m_request;
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  return nullptr;
}

void Lane::Answer() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state == State::kAsked) m_state = State::kRunning;
  m_changed.notify_all();
}

void Lane::Cancel() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_cancelled = true;
  m_changed.notify_all();
}

}  // namespace tov_detail
