// When a search phase has done its part: once its best value stops improving, a local polish
// gets there with far fewer evaluations than shrinking windows, and the budget left is better
// spent on a fresh search.
#ifndef TOVSEARCH_MINIMIZE_STOP_RULE_H_
#define TOVSEARCH_MINIMIZE_STOP_RULE_H_

namespace tov_detail {

class StallRule {
 public:
  // Steps over which the improvement is measured: 2 ended the searches early enough for a
  // median of 242 evaluations to success on the quality benchmark, at the same 89% of runs
  // solved as 3 (298 evaluations); 5 and 8 cost more and solved no more.
  static constexpr int kSteps = 2;

  // `tolerance` 0: never stalls (the phase ends only as the searcher's own run does).
  explicit StallRule(double tolerance) : m_tolerance(tolerance) {}

  // After each step, with the phase's best value so far; true when over the last kSteps steps
  // it improved by no more than tolerance × (1 + |best|).
  bool Stalled(double best);

 private:
  double m_tolerance;
  double m_history[kSteps + 1] = {};
  int m_seen = 0;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_STOP_RULE_H_
