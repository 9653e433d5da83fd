#include "tovsearch/minimize/budget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>

#include "tovsearch/searcher/run_abort.h"

namespace tov_detail {

Budget::Budget(const Function& f, const BatchFunction* batch,
               std::span<const tovsearch::Bound> bounds, long long maxEvaluations,
               double maxSeconds, std::stop_token stop)
    : m_f(f),
      m_batch(batch),
      m_kinds(bounds),
      m_n(static_cast<int>(bounds.size())),
      m_searched(m_kinds.searched()),
      m_bounds(m_kinds.search_box()),
      m_cached(m_kinds.all_integer()),
      m_limit(maxEvaluations),
      m_timed(maxSeconds > 0.0),
      m_deadline(std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(m_timed ? std::min(maxSeconds, 1e9) : 0.0))),
      m_stop(std::move(stop)),
      m_threshold(std::numeric_limits<double>::infinity()) {
  m_best.x.reserve(bounds.size());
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

long long Budget::Reserve(long long count) {
  const long long before = m_evaluations.fetch_add(count, std::memory_order_relaxed);
  if (m_limit <= 0 || before + count <= m_limit) return count;
  const long long granted = before < m_limit ? m_limit - before : 0;
  Release(count - granted);
  return granted;
}

void Budget::Cut() {
  if (MayGoOn() && remaining() > 0) Stop(Reason::kStopped);
}

void Budget::Release(long long count) {
  if (count > 0) m_evaluations.fetch_sub(count, std::memory_order_relaxed);
}

const double* Budget::InBox(const double* x, std::vector<double>& room) const {
  int i = 0;
  const int n = m_searched;  // the search box's coordinates
  while (i < n && x[i] >= m_bounds[static_cast<unsigned>(i)].lower &&
         x[i] <= m_bounds[static_cast<unsigned>(i)].upper) {
    ++i;
  }
  if (i == n) return x;
  room.assign(x, x + n);
  for (; i < n; ++i) {
    const tovsearch::Bound& b = m_bounds[static_cast<unsigned>(i)];
    double& v = room[static_cast<unsigned>(i)];
    // NaN as well: a coordinate that is not a number goes to the lower bound.
    if (!(v >= b.lower)) v = b.lower;
    if (v > b.upper) v = b.upper;
  }
  return room.data();
}

const double* Budget::UserPoint(const double* x, std::vector<double>& room) const {
  if (m_kinds.plain()) return InBox(x, room);
  std::vector<double> boxed;
  const double* at = InBox(x, boxed);
  room.resize(static_cast<unsigned>(m_n));
  m_kinds.ToUser(at, room.data());
  return room.data();
}

bool Budget::CallF(const double* at, double* value) {
  try {
    if (m_batch != nullptr) {
      const double* points[1] = {at};
      *value = std::numeric_limits<double>::quiet_NaN();
      if ((*m_batch)(std::span<const double* const>(points, 1), m_n, std::span<double>(value, 1)) ==
          0) {
        Release(1);
        Cut();
        return false;
      }
    } else {
      *value = m_f(std::span<const double>(at, static_cast<unsigned>(m_n)));
    }
  } catch (...) {
    Release(1);
    Fail(std::current_exception());
    return false;
  }
  return true;
}

bool Budget::TryEvaluate(const double* x, double* value) {
  if (!MayGoOn()) return false;
  if (!m_kinds.plain()) {
    thread_local std::vector<double> user;
    UserPoint(x, user);
    return EvaluateUser(user, value);
  }
  if (Reserve(1) == 0) return false;
  thread_local std::vector<double> room;
  const double* at = InBox(x, room);
  if (!m_known.empty() && Known(at, value)) {
    Release(1);
    Keep(at, *value);
    return true;
  }
  if (!CallF(at, value)) return false;
  Keep(at, *value);
  return true;
}

bool Budget::EvaluateUser(const std::vector<double>& x, double* value) {
  if (Known(x.data(), value)) {
    Keep(x.data(), *value);
    return true;
  }
  if (m_cached && m_cache.ClaimOrWait(x, value) == PointCache::Claim::kKnown) return true;
  // A waiter may claim a point dropped by a run that has ended meanwhile.
  if (!MayGoOn() || Reserve(1) == 0 || !CallF(x.data(), value)) {
    if (m_cached) m_cache.Drop(x);
    return false;
  }
  Keep(x.data(), *value);
  if (m_cached) Counted(m_cache.Put(x, *value));
  return true;
}

void Budget::Counted(std::size_t cached) {
  const double grid = m_kinds.grid_points();
  if (grid > 0 && static_cast<double>(cached) >= grid) Stop(Reason::kGrid);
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
  if (!budget.m_kinds.plain()) {
    budget.CallMappedBatch(points, count, values);
    return;
  }
  // A searcher cuts its batches to the budget; this holds it when it does not.
  const long long granted = budget.Reserve(count);
  // Points outside the box go to f as copies moved onto it; the others as they are.
  thread_local std::vector<std::vector<double>> rooms;
  thread_local std::vector<const double*> inBox;
  rooms.resize(static_cast<unsigned>(granted));
  inBox.resize(static_cast<unsigned>(granted));
  for (long long i = 0; i < granted; ++i) {
    inBox[static_cast<unsigned>(i)] = budget.InBox(points[i], rooms[static_cast<unsigned>(i)]);
  }
  std::size_t made = 0;
  try {
    made = budget.m_known.empty()
               ? (*budget.m_batch)(
                     std::span<const double* const>(inBox.data(), static_cast<unsigned>(granted)),
                     budget.m_n, std::span<double>(values, static_cast<unsigned>(granted)))
               : budget.EvaluateWithKnown(inBox.data(), static_cast<std::size_t>(granted), values);
  } catch (...) {
    budget.Release(granted);
    budget.Fail(std::current_exception());
    TovAbortRun();
  }
  made = std::min<std::size_t>(made, static_cast<std::size_t>(granted));
  budget.Release(granted - static_cast<long long>(made));
  for (std::size_t i = 0; i < made; ++i) budget.Keep(inBox[i], values[i]);
  if (static_cast<long long>(made) < count) {
    // Half a step is no step: the run ends here, with what was evaluated counted and kept.
    budget.Cut();
    TovAbortRun();
  }
}

void Budget::CallMappedBatch(const double* const* points, int count, double* values) {
  const auto size = static_cast<unsigned>(count);
  std::vector<std::vector<double>> users(size);
  for (unsigned i = 0; i < size; ++i) UserPoint(points[i], users[i]);
  // The points f is given: the ones the cache does not know, each once; a repeat takes the
  // value of its first.
  std::vector<unsigned> sent;
  std::vector<long long> sameAs(size, -1);
  std::map<std::vector<double>, unsigned> claimed;
  for (unsigned i = 0; i < size; ++i) {
    if (Known(users[i].data(), &values[i])) {
      Keep(users[i].data(), values[i]);
      continue;
    }
    if (!m_cached) {
      sent.push_back(i);
      continue;
    }
    const PointCache::Claim claim = m_cache.TryClaim(users[i], &values[i]);
    if (claim == PointCache::Claim::kMine) {
      claimed[users[i]] = static_cast<unsigned>(sent.size());
      sent.push_back(i);
    } else if (claim == PointCache::Claim::kBusy) {
      sameAs[i] = claimed.at(users[i]);
    }
  }
  const long long granted = Reserve(static_cast<long long>(sent.size()));
  std::vector<const double*> given(static_cast<unsigned>(granted));
  for (long long j = 0; j < granted; ++j) given[j] = users[sent[j]].data();
  std::vector<double> got(static_cast<unsigned>(granted), std::numeric_limits<double>::quiet_NaN());
  std::size_t made = 0;
  const auto dropFrom = [&](std::size_t first) {
    if (m_cached) {
      for (std::size_t j = first; j < sent.size(); ++j) m_cache.Drop(users[sent[j]]);
    }
  };
  try {
    made = (*m_batch)(std::span<const double* const>(given), m_n, std::span<double>(got));
  } catch (...) {
    Release(granted);
    dropFrom(0);
    Fail(std::current_exception());
    TovAbortRun();
  }
  made = std::min<std::size_t>(made, static_cast<std::size_t>(granted));
  Release(granted - static_cast<long long>(made));
  for (std::size_t j = 0; j < made; ++j) {
    values[sent[j]] = got[j];
    Keep(given[j], got[j]);
    if (m_cached) Counted(m_cache.Put(users[sent[j]], got[j]));
  }
  dropFrom(made);
  for (unsigned i = 0; i < size; ++i) {
    if (sameAs[i] >= 0 && static_cast<std::size_t>(sameAs[i]) < made) values[i] = got[sameAs[i]];
  }
  if (made < sent.size()) {
    Cut();
    TovAbortRun();
  }
}

void Budget::Know(std::span<const tovsearch::EvaluatedPoint> points) {
  for (const tovsearch::EvaluatedPoint& p : points) m_known.emplace(p.x, p.value);
}

bool Budget::Known(const double* x, double* value) const {
  if (m_known.empty()) return false;
  const auto it = m_known.find(std::span<const double>(x, static_cast<unsigned>(m_n)));
  if (it == m_known.end()) return false;
  *value = it->second;
  return true;
}

std::size_t Budget::EvaluateWithKnown(const double* const* points, std::size_t count,
                                      double* values) {
  std::vector<std::size_t> asked;  // the points the batch function evaluates, in order
  for (std::size_t i = 0; i < count; ++i) {
    if (!Known(points[i], &values[i])) asked.push_back(i);
  }
  std::vector<const double*> unknown;
  for (const std::size_t i : asked) unknown.push_back(points[i]);
  std::vector<double> got(asked.size(), std::numeric_limits<double>::quiet_NaN());
  const std::size_t made =
      asked.empty() ? 0 : std::min((*m_batch)(unknown, m_n, got), asked.size());
  for (std::size_t k = 0; k < made; ++k) values[asked[k]] = got[k];
  // Up to the first point the batch function did not evaluate. The caller counts those as
  // evaluations; the known ones among them cost nothing, so their claims go back here.
  const std::size_t upTo = made < asked.size() ? asked[made] : count;
  Release(static_cast<long long>(upTo - made));
  return upTo;
}

void Budget::Restore(long long evaluations, bool hasBest, double value,
                     const std::vector<double>& x, const std::vector<PointCache::Row>& cached) {
  if (m_cached) m_cache.Restore(cached);
  m_evaluations.store(evaluations, std::memory_order_relaxed);
  m_best.has = hasBest;
  m_best.value = value;
  m_best.x = x;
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
  if (m_best.Offer(value, std::span<const double>(x, static_cast<unsigned>(m_n)))) {
    m_threshold.store(value, std::memory_order_relaxed);
  }
}

}  // namespace tov_detail
