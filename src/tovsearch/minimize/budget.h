// The evaluations of one Minimize call, shared by every thread that evaluates: the count, the
// best point seen, and the reasons that end the run early (a stop, the time limit, an exception
// of the objective), which it enforces from inside the next evaluation. It is also where every
// point reaches f, so it is where points are held inside the box, and where the search's
// coordinates become the caller's x (argument_kinds.h): the searchers see the search box, f,
// the best point and the cache the caller's x.
#ifndef TOVSEARCH_MINIMIZE_BUDGET_H_
#define TOVSEARCH_MINIMIZE_BUDGET_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/minimize/best_point.h"
#include "tovsearch/minimize/point_cache.h"

namespace tov_detail {

class Budget {
 public:
  // kGrid: every point of an all-integer grid has been evaluated.
  enum class Reason { kNone, kStopped, kTimeLimit, kFailed, kGrid };
  using Function = std::function<double(std::span<const double>)>;
  // Returns how many of the points, from the first, it evaluated.
  using BatchFunction =
      std::function<std::size_t(std::span<const double* const>, int, std::span<double>)>;

  // `maxEvaluations` 0: no budget; `maxSeconds` 0: no time limit. With `batch` (not null) every
  // evaluation goes through it, and `f` is not used. f only ever sees points inside `bounds`,
  // of the kinds they give (std::invalid_argument for kinds that cannot be: ArgumentKinds).
  Budget(const Function& f, const BatchFunction* batch, std::span<const tovsearch::Bound> bounds,
         long long maxEvaluations, double maxSeconds, std::stop_token stop);

  bool batched() const { return m_batch != nullptr; }
  const ArgumentKinds& kinds() const { return m_kinds; }
  // The caller's arguments (the searchers move kinds().searched() coordinates).
  int size() const { return m_n; }
  // The points of an all-integer run evaluated so far (0 otherwise), and the first `count` of
  // them in the order they came. Read while no evaluation runs.
  std::size_t cached() const { return m_cached ? m_cache.size() : 0; }
  std::vector<PointCache::Row> CachedRows(std::size_t count) const { return m_cache.Rows(count); }

  // f at x (n coordinates), counted and kept when it is the best so far: true, with *value set.
  // False, without evaluating, when the run must end (a stop, the time limit, the budget spent,
  // an earlier exception); an exception of f is kept (error()) and gives false as well. Safe to
  // call from several threads at once.
  bool TryEvaluate(const double* x, double* value);
  // The same for a searcher's run, which the run abort ends instead of false.
  double Evaluate(const double* x);
  // The trampolines a searcher calls: context is the Budget. A batch the budget, a stop or the
  // batch function itself cuts short counts only the points evaluated, and ends the run by the
  // run abort, so its step is not taken.
  static double Call(const double* x, int n, void* context);
  static void CallBatch(const double* const* points, int count, int n, double* values,
                        void* context);

  // Points whose values are known (Options::evaluated): they are answered from here, neither
  // evaluated again nor counted. Call before any evaluation.
  void Know(std::span<const tovsearch::EvaluatedPoint> points);

  // Takes up a saved run: its evaluations, its best point and its cached points.
  void Restore(long long evaluations, bool hasBest, double value, const std::vector<double>& x,
               const std::vector<PointCache::Row>& cached = {});

  // Ends the run at the next evaluation; the first reason given is the one kept.
  void Stop(Reason reason);
  // Keeps the first exception and ends the run.
  void Fail(std::exception_ptr error);

  Reason reason() const { return m_reason.load(std::memory_order_acquire); }
  std::exception_ptr error() const { return m_error; }
  long long evaluations() const { return m_evaluations.load(std::memory_order_relaxed); }
  // Evaluations the budget still allows; LLONG_MAX without a budget.
  long long remaining() const;
  // The best point seen, by the rule of best_point.h. Read while no evaluation runs.
  bool has_best() const { return m_best.has; }
  double best_value() const { return m_best.value; }
  const std::vector<double>& best_x() const { return m_best.x; }

  // `x` held inside the box: x itself when it is inside, else a copy in `room` moved onto the
  // bounds it crossed (rounding in a step's draw or a line search can put a point just outside).
  const double* InBox(const double* x, std::vector<double>& room) const;
  // The caller's x (size() values) of a searcher's point: held inside the search box, then
  // mapped; x itself for a plain problem inside the box, else `room` holds it.
  const double* UserPoint(const double* x, std::vector<double>& room) const;

 private:
  void Keep(const double* x, double value);
  // False when the run must end before the next evaluation (and the reason is kept).
  bool MayGoOn();
  // Claims `count` evaluations of the budget before they are made, so that threads evaluating
  // at once never overrun it; how many it may make (0 when the budget is spent).
  long long Reserve(long long count);
  // Gives back claimed evaluations that were not made.
  void Release(long long count);
  // The batch function evaluated fewer points than it was given: the run ends, for the reason
  // that made it stop (a stop request, the time limit, the budget), else as stopped.
  void Cut();
  // f at the caller's point x, through the cache when there is one: false when the run must
  // end (as TryEvaluate).
  bool EvaluateUser(const std::vector<double>& x, double* value);
  // f at x (the caller's coordinates), one evaluation already reserved: false, with the
  // reservation given back, when it threw or the batch function did not evaluate it.
  bool CallF(const double* x, double* value);
  // The known value at x into *value: true when x is a known point.
  bool Known(const double* x, double* value) const;
  // A batch with known points among `points`: those answered here, the others evaluated by the
  // batch function in one call. How many, from the first, got a value.
  std::size_t EvaluateWithKnown(const double* const* points, std::size_t count, double* values);
  // The batch of a problem with kinds: mapped, and through the cache.
  void CallMappedBatch(const double* const* points, int count, double* values);
  // Notes a new point of the grid; ends the run when it was the last.
  void Counted(std::size_t cached);

  const Function& m_f;
  const BatchFunction* m_batch;
  const ArgumentKinds m_kinds;
  const int m_n;
  const int m_searched;
  const std::vector<tovsearch::Bound> m_bounds;  // the search box
  const bool m_cached;                           // every searched argument an integer
  PointCache m_cache;
  const long long m_limit;
  const bool m_timed;
  const std::chrono::steady_clock::time_point m_deadline;
  const std::stop_token m_stop;
  std::atomic<long long> m_evaluations{0};
  std::atomic<Reason> m_reason{Reason::kNone};
  std::exception_ptr m_error;  // written once, under m_mutex, before m_reason says kFailed
  // Lets most evaluations skip the lock: only a value at or below it can be a new best.
  std::atomic<double> m_threshold;
  std::mutex m_mutex;
  // Orders points lexicographically, and looks a point up by its coordinates alone.
  struct PointOrder {
    using is_transparent = void;
    bool operator()(std::span<const double> a, std::span<const double> b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
  };
  std::map<std::vector<double>, double, PointOrder> m_known;
  BestPoint m_best;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_BUDGET_H_
