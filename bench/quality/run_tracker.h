// One run of one method on one test function, seen from the objective: every evaluation passes
// through here, so the count, the best value and the budget are the same for every method.
#ifndef TOVSEARCH_BENCH_QUALITY_RUN_TRACKER_H_
#define TOVSEARCH_BENCH_QUALITY_RUN_TRACKER_H_

#include <limits>
#include <vector>

#include "bench/quality/functions.h"

namespace tov_quality {

class RunTracker {
 public:
  // A run has solved the function once its best value is this close to the known minimum.
  static constexpr double kSuccess = 1e-5;
  // The gaps of the convergence curve are floored here, for the log scale.
  static constexpr double kGapFloor = 1e-10;

  // Budget 0 is a run without one: the method is given none, and the tracker stops it here
  // only so that a method that never ends by itself cannot hold the benchmark.
  static constexpr long long kNoBudgetCap = 10000000;
  static long long Tracked(long long budget) { return budget > 0 ? budget : kNoBudgetCap; }

  // The evaluation counts at which the curve records the gap: about 20 a decade, up to and
  // including `budget`.
  static std::vector<long long> Checkpoints(long long budget);

  // `checkpoints` (from Checkpoints(budget)) must outlive the tracker.
  RunTracker(const TestFunction& f, long long budget, const std::vector<long long>& checkpoints);

  // Evaluates f at x (f.dim coordinates). Evaluations past the budget are counted as overshoot
  // and change nothing else.
  double Evaluate(const double* x);
  // True once the budget is spent: the method must stop.
  bool Spent() const { return evaluations_ >= budget_; }
  // Fills the curve after the last evaluation (a method that stopped early keeps its best).
  void Finish();

  long long evaluations() const { return evaluations_ < budget_ ? evaluations_ : budget_; }
  long long overshoot() const { return evaluations_ > budget_ ? evaluations_ - budget_ : 0; }
  long long solved_at() const { return solved_at_; }  // first evaluation within kSuccess; 0 never
  double best() const { return best_; }
  const std::vector<double>& gaps() const { return gaps_; }

 private:
  double Gap() const;

  const TestFunction& f_;
  long long budget_;
  const std::vector<long long>& checkpoints_;
  std::vector<double> gaps_;
  std::size_t next_ = 0;
  long long evaluations_ = 0;
  long long solved_at_ = 0;
  double best_ = std::numeric_limits<double>::infinity();
};

}  // namespace tov_quality

#endif  // TOVSEARCH_BENCH_QUALITY_RUN_TRACKER_H_
