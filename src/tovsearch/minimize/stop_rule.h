// When a search phase has done its part: once its best value stops improving, a local polish
// gets there with far fewer evaluations than shrinking windows, and the budget left is better
// spent on a fresh search.
#ifndef TOVSEARCH_MINIMIZE_STOP_RULE_H_
#define TOVSEARCH_MINIMIZE_STOP_RULE_H_

namespace tov_detail {

class StallRule {
 public:
  // Steps over which the improvement is measured. On the quality benchmark (docs/quality.md) 1
  // gave 90% of runs solved with a median of 178 evaluations to success, 2 gave 89% with 242, 3
  // 89% with 298, and 5 or 8 cost more and solved fewer; within 1e-4 to 1e-2 the tolerance
  // changed nothing, since a phase mostly ends at its first step that improves nothing at all.
  static constexpr int kSteps = 1;

  // `tolerance` 0: never stalls (the phase ends only as the searcher's own run does).
  explicit StallRule(double tolerance) : m_tolerance(tolerance) {}

  // After each step, with the phase's best value so far; true when over the last kSteps steps
  // it improved by no more than tolerance × (1 + |best|).
  bool Stalled(double best);

  // The rule's memory, for a checkpoint: the values seen and how many.
  int seen() const { return m_seen; }
  const double* history() const { return m_history; }
  static constexpr int kHistory = kSteps + 1;
  void Restore(int seen, const double* history) {
    m_seen = seen;
    for (int i = 0; i < kHistory; ++i) m_history[i] = history[i];
  }

 private:
  double m_tolerance;
  double m_history[kSteps + 1] = {};
  int m_seen = 0;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_STOP_RULE_H_
