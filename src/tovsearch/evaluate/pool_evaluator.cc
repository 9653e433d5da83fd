// A batch on the pool: the calling thread evaluates the first point and times it; when the rest
// is worth sharing, the pool's threads and the calling thread take the remaining points from a
// shared counter, each value going into its own point.
#include <atomic>
#include <chrono>
#include <new>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/evaluate/thread_pool.h"

namespace tov_detail {

namespace {

// Below this much estimated work a batch stays on the calling thread: handing it out and
// waiting for it costs a few microseconds (see docs/performance.md for the break-even).
constexpr double kMinSharedNs = 20000.0;
// Batches between two measurements of a point's cost on the calling thread: the measured point
// runs alone, which costs a pool of T threads about 1/(points/T) of a batch.
constexpr int kRemeasure = 16;
// From this cost of a point on, handing out one index costs far less than waiting for a block.
constexpr double kOneAtATimeNs = 2000.0;
// Batches kept on the calling thread by the learnt cost of sharing alone, before the pool is
// tried again (Evaluator::kFirstRetry) so that the estimate follows the machine; each retry that
// still does not pay doubles the wait, up to kMaxRetry, so that retries cost a run a few batches in
// all.
constexpr int kMaxRetry = 4096;

// The points from `first` on, one after the other on this thread.
bool EvaluateInTurn(const Objective& objective, CTovPoint* const* points, int first, int count,
                    int n, const CTovEvent* stop, int& made) {
  for (int i = first; i < count; ++i) {
    points[i]->m_value = objective.Point(points[i]->m_args, n);
    ++made;
    if (stop != nullptr && stop->IsSet() != 0) return true;
  }
  return false;
}

struct PoolJob {
  const Objective* objective;
  CTovPoint* const* points;  // the rest of the batch
  int n;
  const CTovEvent* stop;
  std::atomic<bool> stopped{false};
};

bool EvaluateIndex(void* context, int i) {
  PoolJob& job = *static_cast<PoolJob*>(context);
  CTovPoint* point = job.points[i];
  point->m_value = job.objective->Point(point->m_args, job.n);
  if (job.stop != nullptr && job.stop->IsSet() != 0) {
    job.stopped.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace

// Sharing a batch costs a time of its own on top of each thread's part of the work: a few
// microseconds while the workers spin, tens once they sleep, as in a run whose steps come
// between long stretches on one thread (a polish, a line search), where each batch wakes them.
// The fixed threshold's cost is the floor; above it, what shared batches were measured to cost.
bool Evaluator::WorthSharing(int count, int threads) {
  if (threads <= 1 || m_nsPerPoint * count < kMinSharedNs) return false;
  const double share = 1.0 - 1.0 / threads;  // the part of the work that leaves this thread
  if (m_nsPerPoint * count * share > m_sharingNs) return true;
  if (++m_keptByCost < m_retryAfter) return false;
  m_keptByCost = 0;
  return true;
}

void Evaluator::LearnSharingCost(double ns, int count, int threads) {
  const double work = m_nsPerPoint * count / threads;
  const double sample = ns > work ? ns - work : 0.0;
  // Half and half, so that one batch slowed by the machine is soon forgotten.
  m_sharingNs = m_sharingNs < 0.0 ? sample : 0.5 * (m_sharingNs + sample);
  const bool pays = m_nsPerPoint * count * (1.0 - 1.0 / threads) > m_sharingNs;
  if (pays) {
    m_retryAfter = kFirstRetry;
  } else if (m_retryAfter < kMaxRetry) {
    m_retryAfter *= 2;
  }
}

bool Evaluator::EvaluateOnThreads(const Objective& objective, CTovPoint* const* points, int count,
                                  int n, int threads, const CTovEvent* stop, int& made) {
  using Clock = std::chrono::steady_clock;
  const auto nsSince = [](Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  };
  made = 0;
  int first = 0;
  // The cost of a point is measured on this thread, at the first batch and then every
  // kRemeasure batches, so that a cheap objective pays two clock reads now and then only.
  if (m_nsPerPoint < 0.0 || ++m_sinceMeasured >= kRemeasure) {
    m_sinceMeasured = 0;
    const auto start = Clock::now();
    points[0]->m_value = objective.Point(points[0]->m_args, n);
    made = 1;
    if (stop != nullptr && stop->IsSet() != 0) return true;
    const double ns = nsSince(start);
    m_nsPerPoint = m_nsPerPoint < 0.0 ? ns : 0.5 * (m_nsPerPoint + ns);
    first = 1;
    if (count == 1) return false;
  }
  if (!WorthSharing(count - first, threads)) {
    return EvaluateInTurn(objective, points, first, count, n, stop, made);
  }

  if (m_pool == nullptr || m_poolThreads != threads) {
    delete m_pool;
    m_pool = new (std::nothrow) ThreadPool(threads);
    m_poolThreads = m_pool != nullptr ? threads : 0;
  }
  // Without memory for a pool the batch stays on this thread.
  if (m_pool == nullptr) return EvaluateInTurn(objective, points, first, count, n, stop, made);
  PoolJob job;
  job.objective = &objective;
  job.points = points + first;
  job.n = n;
  job.stop = stop;
  // The count of evaluations made comes from the pool's own per-thread tallies.
  try {
    // Dear points one at a time, so no thread waits at the end of a batch for a block of them;
    // cheap ones in blocks, which keep the shared counter cool.
    const int block = m_nsPerPoint >= kOneAtATimeNs ? 1 : 0;
    const auto start = Clock::now();
    made += m_pool->Run(count - first, EvaluateIndex, &job, block);
    LearnSharingCost(nsSince(start), count - first, threads);
  } catch (...) {
    made += m_pool->returned();
    throw;
  }
  return job.stopped.load(std::memory_order_relaxed);
}

}  // namespace tov_detail
