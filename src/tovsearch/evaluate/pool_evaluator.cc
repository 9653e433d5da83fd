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
  std::atomic<int> made{0};
  std::atomic<bool> stopped{false};
};

bool EvaluateIndex(void* context, int i) {
  PoolJob& job = *static_cast<PoolJob*>(context);
  CTovPoint* point = job.points[i];
  point->m_value = job.objective->Point(point->m_args, job.n);
  job.made.fetch_add(1, std::memory_order_relaxed);
  if (job.stop != nullptr && job.stop->IsSet() != 0) {
    job.stopped.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace

bool Evaluator::EvaluateOnThreads(const Objective& objective, CTovPoint* const* points, int count,
                                  int n, int threads, const CTovEvent* stop, int& made) {
  const auto start = std::chrono::steady_clock::now();
  points[0]->m_value = objective.Point(points[0]->m_args, n);
  made = 1;
  if (stop != nullptr && stop->IsSet() != 0) return true;
  if (count == 1) return false;

  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  m_nsPerPoint = m_nsPerPoint < 0.0 ? ns : 0.5 * (m_nsPerPoint + ns);
  if (threads <= 1 || m_nsPerPoint * (count - 1) < kMinSharedNs) {
    return EvaluateInTurn(objective, points, 1, count, n, stop, made);
  }

  if (m_pool == nullptr || m_poolThreads != threads) {
    delete m_pool;
    m_pool = new (std::nothrow) ThreadPool(threads);
    m_poolThreads = m_pool != nullptr ? threads : 0;
  }
  // Without memory for a pool the batch stays on this thread.
  if (m_pool == nullptr) return EvaluateInTurn(objective, points, 1, count, n, stop, made);
  PoolJob job;
  job.objective = &objective;
  job.points = points + 1;
  job.n = n;
  job.stop = stop;
  try {
    m_pool->Run(count - 1, EvaluateIndex, &job);
  } catch (...) {
    made += job.made.load(std::memory_order_relaxed);
    throw;
  }
  made += job.made.load(std::memory_order_relaxed);
  return job.stopped.load(std::memory_order_relaxed);
}

}  // namespace tov_detail
