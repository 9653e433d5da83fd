// What the search run calls to get the values of its points: the host's batch hook, a pool of
// threads, or the calling thread. Internal to the library.
#ifndef TOVSEARCH_EVALUATE_EVALUATOR_H_
#define TOVSEARCH_EVALUATE_EVALUATOR_H_

#include <array>
#include <vector>

#include "tovsearch/export.h"
#include "tovsearch/model/point.h"
#include "tovsearch/platform/event.h"

namespace tov_detail {

class ThreadPool;

// The objective as the host set it on the searcher.
struct Objective {
  FunPtr fun = nullptr;
  FunCtxPtr funCtx = nullptr;
  void* context = nullptr;
  BatchFunPtr batch = nullptr;

  bool Any() const { return fun != nullptr || funCtx != nullptr || batch != nullptr; }
  // One point, as the line search needs it: funCtx, else fun, else the hook with count 1.
  double One(const double* x, int n) const;
  // One point of a batch evaluated point by point: funCtx, else fun.
  double Point(double* x, int n) const {
    return funCtx != nullptr ? funCtx(x, n, context) : fun(x, n);
  }
};

// The threads a searcher's m_threads asks for, the calling thread included: 0 and 1 give 1,
// N > 1 gives N, -1 the hardware threads (1 when unknown); any other value gives 1.
int ResolveThreads(int threads);

// Who ends an evaluator: the searcher that made it when first needed, or the code that made it
// to lend to one searcher after another (EvaluatorAccess::Lend), so that a run of many phases
// starts its pool's threads once and keeps one estimate of the objective's cost.
enum class EvaluatorOwner { kSearcher, kLender };

// Used by one searcher at a time and never copied: the pool (made when first needed, remade
// when the thread count changes), the estimate of a point's cost, and the work arrays of the
// batch hook, kept across runs so that steps allocate nothing.
class Evaluator {
 public:
  explicit Evaluator(EvaluatorOwner owner = EvaluatorOwner::kSearcher);
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;
  ~Evaluator();

  // Gives points[0..count) (n coordinates each, already drawn) their values, by the hook when
  // the objective has one, else on `threads` threads. `stop` (may be null) is tested after every
  // evaluation, or once after the hook returns; once it is seen, no further point is started
  // and true is returned. `made` counts the evaluations that returned, also when an exception
  // of the objective comes out of here (after the evaluations in flight have ended).
  bool Evaluate(const Objective& objective, CTovPoint* const* points, int count, int n, int threads,
                const CTovEvent* stop, int& made);

  // True when a lender owns this evaluator: a searcher it is lent to never deletes it.
  bool lent() const { return m_owner == EvaluatorOwner::kLender; }
  // How long a round of points takes, ns, as measured: with the hook, its calls (a running
  // mean); on threads, one point on the calling thread (a round no wider than the threads takes
  // about that). Below 0 before the first measurement.
  double roundNs() const { return m_nsPerHookBatch >= 0.0 ? m_nsPerHookBatch : m_nsPerPoint; }

 private:
  bool EvaluateByHook(const Objective& objective, CTovPoint* const* points, int count, int n,
                      const CTovEvent* stop, int& made);
  bool EvaluateOnThreads(const Objective& objective, CTovPoint* const* points, int count, int n,
                         int threads, const CTovEvent* stop, int& made);
  // Whether `count` points of the estimated cost are worth handing to a pool of `threads`.
  bool WorthSharing(int count, int threads);
  // What sharing a batch adds to the calling thread's part of its work, as measured.
  double SharingNs() const;
  // Takes in what a shared batch of `count` points took, `ns`.
  void LearnSharingCost(double ns, int count, int threads);

  static constexpr int kFirstRetry = 32;  // see pool_evaluator.cc
  // A running estimate taking in a new sample: the sample itself while there is none (below 0).
  static double Averaged(double estimate, double sample) {
    return estimate < 0.0 ? sample : 0.5 * (estimate + sample);
  }

  EvaluatorOwner m_owner;
  ThreadPool* m_pool;
  int m_poolThreads;    // what the pool was made for
  double m_nsPerPoint;  // running estimate of one evaluation's cost; below 0 before the first
  double m_nsPerHookBatch = -1.0;  // running estimate of one call of the hook; below 0 before
  int m_sinceMeasured;             // batches on the pool since the cost was last measured
  // What the last shared batches added (SharingNs), in a ring.
  static constexpr int kSharingSamples = 5;
  std::array<double, kSharingSamples> m_sharingSamples{};
  int m_sharingCount;  // samples held
  int m_sharingNext;   // where the next one goes
  int m_keptByCost;    // batches kept on this thread by SharingNs since the pool was tried
  int m_trialLeft;     // batches still to share in the current try
  int m_retryAfter;    // how many such batches the next try waits for
  std::vector<const double*> m_pointers;
  std::vector<double> m_values;
};

// Deletes `evaluator` and sets it to null when its searcher owns it; a lent one stays as it is.
void DeleteIfOwned(Evaluator*& evaluator);

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_EVALUATOR_H_
