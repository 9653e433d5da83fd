// The evaluations of one Minimize call, shared by every thread that evaluates: the count, the
// best point seen, and the reasons that end the run early (a stop, the time limit, an exception
// of the objective), which it enforces from inside the next evaluation.
#ifndef TOVSEARCH_MINIMIZE_BUDGET_H_
#define TOVSEARCH_MINIMIZE_BUDGET_H_

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

namespace tov_detail {

class Budget {
 public:
  enum class Reason { kNone, kStopped, kTimeLimit, kFailed };
  using Function = std::function<double(std::span<const double>)>;
  using BatchFunction = std::function<void(std::span<const double* const>, int, std::span<double>)>;

  // `maxEvaluations` 0: no budget; `maxSeconds` 0: no time limit. With `batch` (not null) every
  // evaluation goes through it, and `f` is not used.
  Budget(const Function& f, const BatchFunction* batch, int n, long long maxEvaluations,
         double maxSeconds, std::stop_token stop);

  bool batched() const { return m_batch != nullptr; }

  // f at x (n coordinates), counted and kept when it is the best so far: true, with *value set.
  // False, without evaluating, when the run must end (a stop, the time limit, the budget spent,
  // an earlier exception); an exception of f is kept (error()) and gives false as well. Safe to
  // call from several threads at once.
  bool TryEvaluate(const double* x, double* value);
  // The same for a searcher's run, which the run abort ends instead of false.
  double Evaluate(const double* x);
  // The trampolines a searcher calls: context is the Budget.
  static double Call(const double* x, int n, void* context);
  static void CallBatch(const double* const* points, int count, int n, double* values,
                        void* context);

  // Takes up a saved run: its evaluations and its best point.
  void Restore(long long evaluations, bool hasBest, double value, const std::vector<double>& x);

  // Ends the run at the next evaluation; the first reason given is the one kept.
  void Stop(Reason reason);
  // Keeps the first exception and ends the run.
  void Fail(std::exception_ptr error);

  Reason reason() const { return m_reason.load(std::memory_order_acquire); }
  std::exception_ptr error() const { return m_error; }
  long long evaluations() const { return m_evaluations.load(std::memory_order_relaxed); }
  // Evaluations the budget still allows; LLONG_MAX without a budget.
  long long remaining() const;
  // The best point seen: the least value that is a number; among equal values the point that
  // comes first in lexicographic order, so that the choice does not depend on the order in
  // which threads report. Read while no evaluation runs.
  bool has_best() const { return m_hasBest; }
  double best_value() const { return m_bestValue; }
  const std::vector<double>& best_x() const { return m_bestX; }

 private:
  void Keep(const double* x, double value);
  // False when the run must end before the next evaluation (and the reason is kept).
  bool MayGoOn();

  const Function& m_f;
  const BatchFunction* m_batch;
  const int m_n;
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
  bool m_hasBest = false;
  double m_bestValue = 0.0;
  std::vector<double> m_bestX;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_BUDGET_H_
