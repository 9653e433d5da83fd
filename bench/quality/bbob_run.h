// One run of one method on one BBOB instance, seen from the objective: every evaluation passes
// through here and is counted, and the run's record keeps the evaluation at which the best gap
// f - f_opt first reached each of the 51 targets 10^2, 10^1.8, ..., 10^-8. The record is one CSV
// line, the same from C++ as from the Python peers (python/bench/bbob_peers.py), so that the
// merge script puts every method in the same tables.
#ifndef TOVSEARCH_BENCH_QUALITY_BBOB_RUN_H_
#define TOVSEARCH_BENCH_QUALITY_BBOB_RUN_H_

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <span>
#include <string>

#include "bench/quality/bbob_problem.h"

namespace tov_bbob {

class BbobRun {
 public:
  static constexpr int kTargets = 51;
  // Target k (0..50) is 10^(2 - k/5) above f_opt.
  static double Target(int k);
  // The columns of CsvLine().
  static std::string CsvHeader();

  BbobRun(const BbobProblem& problem, long long budget);

  // f at x. Evaluations past the budget are counted as overshoot and change nothing else. Safe
  // to call from several threads (Options::threads): the counts are exact, but a target's
  // evaluation is then the order in which the points of a batch finished, not their order in it.
  double Evaluate(std::span<const double> x);
  // Counts one evaluation whose value the caller made from the problem's function (the
  // mixed-integer functions, bbob_mixint.h), with the problem's f_opt; returns the value.
  double Count(double value);
  bool Spent() const { return evaluations_ >= budget_; }

  long long budget() const { return budget_; }
  long long evaluations() const { return std::min(evaluations_, budget_); }
  double best_gap() const { return best_gap_; }
  // The evaluation at which target k was first reached; 0: never.
  long long hit(int k) const { return hits_[k]; }

  // method,function,dim,instance,budget,evaluations,best_gap,seconds,t0..t50
  std::string CsvLine(const std::string& method, double seconds) const;

 private:
  const BbobProblem& problem_;
  std::mutex mutex_;  // around the counts and the record
  long long budget_;
  long long evaluations_ = 0;
  double best_gap_ = std::numeric_limits<double>::infinity();
  int reached_ = 0;  // targets 0..reached_-1 are reached
  std::array<long long, kTargets> hits_{};
};

}  // namespace tov_bbob

#endif  // TOVSEARCH_BENCH_QUALITY_BBOB_RUN_H_
