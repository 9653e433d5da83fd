#include "tovsearch/minimize/budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tovsearch/searcher/run_abort.h"

namespace tov_detail {

Budget::Budget(const Function& f, int n, double maxSeconds, std::stop_token stop)
    : m_f(f),
      m_n(n),
      m_timed(maxSeconds > 0.0),
      m_deadline(std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(m_timed ? std::min(maxSeconds, 1e9) : 0.0))),
      m_stop(std::move(stop)),
      m_threshold(std::numeric_limits<double>::infinity()) {
  m_bestX.reserve(static_cast<unsigned>(n));
}

double Budget::Evaluate(const double* x) {
  if (m_reason.load(std::memory_order_relaxed) != Reason::kNone) TovAbortRun();
  if (m_stop.stop_requested()) {
    Stop(Reason::kStopped);
    TovAbortRun();
  }
  if (m_timed && std::chrono::steady_clock::now() >= m_deadline) {
    Stop(Reason::kTimeLimit);
    TovAbortRun();
  }
  double value;
  try {
    value = m_f(std::span<const double>(x, static_cast<unsigned>(m_n)));
  } catch (...) {
    Fail(std::current_exception());
    TovAbortRun();
  }
  m_evaluations.fetch_add(1, std::memory_order_relaxed);
  Keep(x, value);
  return value;
}

double Budget::Call(const double* x, int, void* context) {
  return static_cast<Budget*>(context)->Evaluate(x);
}

void Budget::Stop(Reason reason) {
  Reason none = Reason::kNone;
  m_reason.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
}

void Budget::Fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_error) m_error = error;
  }
  // A failure outranks a stop asked for at the same time: the caller must see the exception.
  m_reason.store(Reason::kFailed, std::memory_order_release);
}

void Budget::Keep(const double* x, double value) {
  if (std::isnan(value) || value > m_threshold.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hasBest) {
    if (value > m_bestValue) return;
    if (value == m_bestValue &&
        !std::lexicographical_compare(x, x + m_n, m_bestX.begin(), m_bestX.end())) {
      return;
    }
  }
  m_hasBest = true;
  m_bestValue = value;
  m_bestX.assign(x, x + m_n);
  m_threshold.store(value, std::memory_order_relaxed);
}

}  // namespace tov_detail
