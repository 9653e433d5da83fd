// A batch on the pool: the calling thread evaluates the first point and times it; when the rest
// is worth sharing, the pool's threads and the calling thread take the remaining points from a
// shared counter, each value going into its own point.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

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
// Batches kept on the calling thread by the learnt cost of sharing alone before the pool is
// tried again (Evaluator::kFirstRetry, doubling up to kMaxRetry while no try pays), so that the
// estimate follows the machine while the tries cost a run a few batches in all.
constexpr int kMaxRetry = 4096;

// The work of `count` points that leaves the calling thread when `threads` share them.
double SharedAwayNs(double nsPerPoint, int count, int threads) {
  return nsPerPoint * count * (1.0 - 1.0 / threads);
}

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
  // The calling thread times its first point of the batch when `timeOne` (only that thread
  // reads or writes these two): the cost is measured while the workers share the rest.
  std::thread::id caller;
  bool timeOne = false;
  double nsPerPoint = -1.0;
};

void EvaluateTimed(PoolJob& job, CTovPoint* point) {
  const auto start = std::chrono::steady_clock::now();
  point->m_value = job.objective->Point(point->m_args, job.n);
  job.nsPerPoint =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  job.timeOne = false;
}

bool EvaluateIndex(void* context, int i) {
  PoolJob& job = *static_cast<PoolJob*>(context);
  CTovPoint* point = job.points[i];
  if (std::this_thread::get_id() == job.caller && job.timeOne) {
    EvaluateTimed(job, point);
  } else {
    point->m_value = job.objective->Point(point->m_args, job.n);
  }
  if (job.stop != nullptr && job.stop->IsSet() != 0) {
    job.stopped.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace

// Sharing a batch costs the calling thread a time of its own on top of its part of the work:
// little while the workers spin, more once they sleep (waking them, and a worker that wakes
// slowly holding a point), as in a run whose steps come between long stretches on one thread (a
// polish, a line search). The fixed threshold is the break-even with spinning workers; above it
// a batch is shared when the part of its work that leaves this thread is worth more than what
// the last shared batches were measured to add.
bool Evaluator::WorthSharing(int count, int threads) {
  if (threads <= 1 || m_nsPerPoint * count < kMinSharedNs) return false;
  if (m_trialLeft > 0) {
    --m_trialLeft;
    return true;
  }
  if (SharedAwayNs(m_nsPerPoint, count, threads) > SharingNs()) return true;
  if (++m_keptByCost < m_retryAfter) return false;
  // A trial of a few batches in a row, so that the workers the first one wakes are still awake
  // for the next ones, as they would be if sharing paid; each trial waits twice as long as the
  // last until a batch pays.
  m_keptByCost = 0;
  m_trialLeft = kSharingSamples - 1;
  if (m_retryAfter < kMaxRetry) m_retryAfter *= 2;
  return true;
}

// The median of the last samples, so that one batch slowed by the machine changes nothing; 0
// until there are kSharingSamples of them.
double Evaluator::SharingNs() const {
  if (m_sharingCount < kSharingSamples) return 0.0;
  std::array<double, kSharingSamples> sorted = m_sharingSamples;
  const auto end = sorted.begin() + m_sharingCount;
  const auto middle = sorted.begin() + m_sharingCount / 2;
  std::nth_element(sorted.begin(), middle, end);
  return *middle;
}

void Evaluator::LearnSharingCost(double ns, int count, int threads) {
  const double work = m_nsPerPoint * count / threads;
  m_sharingSamples[static_cast<unsigned>(m_sharingNext)] = ns > work ? ns - work : 0.0;
  m_sharingNext = (m_sharingNext + 1) % kSharingSamples;
  if (m_sharingCount < kSharingSamples) ++m_sharingCount;
  if (SharedAwayNs(m_nsPerPoint, count, threads) > SharingNs()) m_retryAfter = kFirstRetry;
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
  // kRemeasure batches, so that a cheap objective pays two clock reads now and then only. The
  // first batch's first point runs alone: the choice to share needs a cost. Later ones are
  // timed inside the shared batch: a point alone first made every kRemeasure-th round of 8
  // dear points on 8 threads take two point-times (rounds of 8 at 1 ms a point took 1,108 us
  // on average with it, 1,052 us without).
  const bool measure = m_nsPerPoint < 0.0 || ++m_sinceMeasured >= kRemeasure;
  const bool decided = measure && m_nsPerPoint >= 0.0;
  bool share = decided && WorthSharing(count, threads);
  if (measure && !share) {
    m_sinceMeasured = 0;
    const auto start = Clock::now();
    points[0]->m_value = objective.Point(points[0]->m_args, n);
    made = 1;
    if (stop != nullptr && stop->IsSet() != 0) return true;
    const double ns = nsSince(start);
    m_nsPerPoint = Averaged(m_nsPerPoint, ns);
    first = 1;
    if (count == 1) return false;
  }
  if (!decided) share = WorthSharing(count - first, threads);
  if (!share) return EvaluateInTurn(objective, points, first, count, n, stop, made);

  // A new pool's first batch also waits for its threads to start: it teaches nothing.
  const bool fresh = m_pool == nullptr || m_poolThreads != threads;
  if (fresh) {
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
  job.caller = std::this_thread::get_id();
  job.timeOne = decided;  // a batch that measures, shared
  // The count of evaluations made comes from the pool's own per-thread tallies.
  try {
    // Dear points one at a time, so no thread waits at the end of a batch for a block of them;
    // cheap ones in blocks, which keep the shared counter cool.
    const int block = m_nsPerPoint >= kOneAtATimeNs ? 1 : 0;
    const auto start = Clock::now();
    made += m_pool->Run(count - first, EvaluateIndex, &job, block);
    // Workers that took every point leave the cost to be measured at the next batch.
    if (job.nsPerPoint >= 0.0) {
      m_nsPerPoint = Averaged(m_nsPerPoint, job.nsPerPoint);
      m_sinceMeasured = 0;
    }
    if (!fresh) LearnSharingCost(nsSince(start), count - first, threads);
  } catch (...) {
    made += m_pool->returned();
    throw;
  }
  return job.stopped.load(std::memory_order_relaxed);
}

}  // namespace tov_detail
