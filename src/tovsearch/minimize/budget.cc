#include "tovsearch/minimize/budget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "tovsearch/searcher/run_abort.h"

namespace tov_detail {

Budget::Budget(const Function& f, const BatchFunction* batch, int n, long long maxEvaluations,
               double maxSeconds, std::stop_token stop)
    : m_f(f),
      m_batch(batch),
      m_n(n),
      m_limit(maxEvaluations),
      m_timed(maxSeconds > 0.0),
      m_deadline(std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(m_timed ? std::min(maxSeconds, 1e9) : 0.0))),
      m_stop(std::move(stop)),
      m_threshold(std::numeric_limits<double>::infinity()) {
  m_bestX.reserve(static_cast<unsigned>(n));
}

bool Budget::MayGoOn() {
  if (m_reason.load(std::memory_order_relaxed) != Reason::kNone) return false;
  if (m_stop.stop_requested()) {
    Stop(Reason::kStopped);
    return false;
  }
  if (m_timed && std::chrono::steady_clock::now() >= m_deadline) {
    Stop(Reason::kTimeLimit);
    return false;
  }
  return true;
}

bool Budget::TryEvaluate(const double* x, double* value) {
  if (!MayGoOn()) return false;
  // A searcher cuts its batches to the budget, so this holds with threads too; it guards the
  // phases that evaluate one point at a time.
  if (m_limit > 0 && evaluations() >= m_limit) return false;
  try {
    if (m_batch != nullptr) {
      const double* points[1] = {x};
      *value = std::numeric_limits<double>::quiet_NaN();
      (*m_batch)(std::span<const double* const>(points, 1), m_n, std::span<double>(value, 1));
    } else {
      *value = m_f(std::span<const double>(x, static_cast<unsigned>(m_n)));
    }
  } catch (...) {
    Fail(std::current_exception());
    return false;
  }
  m_evaluations.fetch_add(1, std::memory_order_relaxed);
  Keep(x, *value);
  return true;
}

double Budget::Evaluate(const double* x) {
  double value = 0.0;
  if (!TryEvaluate(x, &value)) TovAbortRun();
  return value;
}

long long Budget::remaining() const {
  if (m_limit <= 0) return LLONG_MAX;
  const long long left = m_limit - evaluations();
  return left > 0 ? left : 0;
}

double Budget::Call(const double* x, int, void* context) {
  return static_cast<Budget*>(context)->Evaluate(x);
}

void Budget::CallBatch(const double* const* points, int count, int, double* values, void* context) {
  Budget& budget = *static_cast<Budget*>(context);
  if (!budget.MayGoOn()) TovAbortRun();
  try {
    (*budget.m_batch)(std::span<const double* const>(points, static_cast<unsigned>(count)),
                      budget.m_n, std::span<double>(values, static_cast<unsigned>(count)));
  } catch (...) {
    budget.Fail(std::current_exception());
    TovAbortRun();
  }
  budget.m_evaluations.fetch_add(count, std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) budget.Keep(points[i], values[i]);
}

void Budget::Restore(long long evaluations, bool hasBest, double value,
                     const std::vector<double>& x) {
  m_evaluations.store(evaluations, std::memory_order_relaxed);
  m_hasBest = hasBest;
  m_bestValue = value;
  m_bestX = x;
  m_threshold.store(hasBest ? value : std::numeric_limits<double>::infinity(),
                    std::memory_order_relaxed);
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
