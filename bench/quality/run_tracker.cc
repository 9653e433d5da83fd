/*
 * Evaluate counts each objective call, keeps the best value and fills gaps_ as the count meets
 * each ascending checkpoint; Finish must come last, to fill the slots an early stop left.
 */
#include "bench/quality/run_tracker.h"

#include <algorithm>
#include <cmath>

namespace tov_quality {

std::vector<long long> RunTracker::Checkpoints(long long budget) {
  constexpr int kPerDecade = 20;
  std::vector<long long> points;
  for (int k = 0;; ++k) {
    const long long at = std::llround(std::pow(10.0, static_cast<double>(k) / kPerDecade));
    if (at >= budget) break;
    // Rounding repeats small counts: k = 0 to 3 all give 1, and k = 4 gives 2. A repeat would
    // stall the equality test in Evaluate, which passes at most one checkpoint per call.
    if (points.empty() || at > points.back()) points.push_back(at);
  }
  points.push_back(budget);
  return points;
}

RunTracker::RunTracker(const TestFunction& f, long long budget,
                       const std::vector<long long>& checkpoints)
    : f_(f), budget_(budget), checkpoints_(checkpoints), gaps_(checkpoints.size(), 0.0) {}

double RunTracker::Gap() const {
  if (!(best_ < std::numeric_limits<double>::infinity())) return best_;
  return std::max(best_ - f_.fmin, kGapFloor);
}

double RunTracker::Evaluate(const double* x) {
  const double value = f_.f(x, f_.dim);
  ++evaluations_;
  if (evaluations_ > budget_) return value;
  if (value < best_) best_ = value;  // a NaN never wins
  if (solved_at_ == 0 && best_ <= f_.fmin + kSuccess) solved_at_ = evaluations_;
  if (next_ < checkpoints_.size() && checkpoints_[next_] == evaluations_) gaps_[next_++] = Gap();
  return value;
}

void RunTracker::Finish() {
  while (next_ < checkpoints_.size()) gaps_[next_++] = Gap();
}

}  // namespace tov_quality
