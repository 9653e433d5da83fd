#include "tovsearch/evaluate/evaluator.h"

#include <limits>
#include <thread>

#include "tovsearch/evaluate/thread_pool.h"

namespace tov_detail {

double Objective::One(const double* x, int n) const {
  if (funCtx != nullptr) return funCtx(x, n, context);
  // A FunPtr takes a writable array; every caller passes one of its own.
  if (fun != nullptr) return fun(const_cast<double*>(x), n);
  const double* points[1] = {x};
  double value = std::numeric_limits<double>::quiet_NaN();
  batch(points, 1, n, &value, context);
  return value;
}

int ResolveThreads(int threads) {
  if (threads > 1) return threads;
  if (threads == -1) {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 1 ? static_cast<int>(hardware) : 1;
  }
  return 1;
}

Evaluator::Evaluator(EvaluatorOwner owner)
    : m_owner(owner),
      m_pool(nullptr),
      m_poolThreads(0),
      m_nsPerPoint(-1.0),
      m_sinceMeasured(0),
      m_sharingCount(0),
      m_sharingNext(0),
      m_keptByCost(0),
      m_trialLeft(0),
      m_retryAfter(kFirstRetry) {}

Evaluator::~Evaluator() { delete m_pool; }

void DeleteIfOwned(Evaluator*& evaluator) {
  if (evaluator == nullptr || evaluator->lent()) return;
  delete evaluator;
  evaluator = nullptr;
}

bool Evaluator::Evaluate(const Objective& objective, CTovPoint* const* points, int count, int n,
                         int threads, const CTovEvent* stop, int& made) {
  made = 0;
  if (count <= 0) return false;
  if (objective.batch != nullptr) return EvaluateByHook(objective, points, count, n, stop, made);
  return EvaluateOnThreads(objective, points, count, n, threads, stop, made);
}

}  // namespace tov_detail
