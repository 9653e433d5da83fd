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
  if (threads <= 1 || m_nsPerPoint * (count - first) < kMinSharedNs) {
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
    made += m_pool->Run(count - first, EvaluateIndex, &job, block);
  } catch (...) {
    made += m_pool->returned();
    throw;
  }
  return job.stopped.load(std::memory_order_relaxed);
}

}  // namespace tov_detail
