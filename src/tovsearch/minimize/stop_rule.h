// When a search phase has done its part: once its best value stops improving, a local polish
// gets there with far fewer evaluations than shrinking windows, and the budget left is better
// spent on a fresh search.
#ifndef TOVSEARCH_MINIMIZE_STOP_RULE_H_
#define TOVSEARCH_MINIMIZE_STOP_RULE_H_

namespace tov_detail {

class StallRule {
 public:
  // Steps a phase may go without a gain before it stalls, for `n` arguments. Up to
  // kOneStepArguments, 1: on the quality benchmark (docs/quality.md, 2 to 10 arguments) 1 gave
  // 90% of runs solved with a median of 178 evaluations to success, 2 gave 89% with 242, 3 89%
  // with 298, and 5 or 8 cost more and solved fewer; within 1e-4 to 1e-2 the tolerance changed
  // nothing, since a phase mostly ends at its first step that improves nothing at all. With
  // many arguments a step's few points beat the box's centre only once the windows have shrunk
  // to a part of the box, which takes tens of failing steps (at 101 arguments, a window of 2
  // steps left every phase at the centre): one more step per kArgumentsPerStep arguments
  // beyond kOneStepArguments (14 at 101, 39 at 200, 239 at 1000) lets the search leave it.
  static constexpr int kOneStepArguments = 50;
  static constexpr int kArgumentsPerStep = 4;
  static int Window(int n);

  // With a budget, every other search phase searches longer, each longer than the last: phase
  // k (the first is 0) waits Window(n) × kLongPhaseGrowth^k steps when k is odd. Short phases
  // and their polishes find and finish basins, long ones let the windows see the global
  // structure of rugged functions (Weierstrass, Schaffer F7, Griewank-Rosenbrock) that a phase
  // ending at its first failing step never sees; the budget, not the restart rule, bounds their
  // cost. On the BBOB functions (2 to 20 arguments, docs/quality.md) this took the fraction of
  // targets reached at 10^4·n evaluations from 0.695 to 0.743 (every phase growing by 1.5:
  // 0.731; every other by 1.3 or 2: 0.736, 0.741). Without a budget the restart rule counts
  // phases, and phases this long made its phases cost 34 times the evaluations on the quality
  // benchmark.
  static constexpr double kLongPhaseGrowth = 1.5;
  static int Window(int n, int phase, bool budgeted);

  // `tolerance` 0: never stalls (the phase ends only as the searcher's own run does).
  StallRule(double tolerance, int n) : StallRule(tolerance, n, 0, false) {}
  // The rule of search phase `phase` of a run with a budget (`budgeted`) or without.
  StallRule(double tolerance, int n, int phase, bool budgeted)
      : m_tolerance(tolerance), m_window(Window(n, phase, budgeted)) {}

  // After each step, with the phase's best value so far; true when over the last Window(n)
  // steps it improved by no more than tolerance × (1 + |best|) on the value it had before them.
  bool Stalled(double best);

  // The rule's memory, for a checkpoint: the values seen, the value a gain is measured from and
  // the steps since it was set.
  struct Memory {
    int seen = 0;
    int since = 0;
    double reference = 0.0;
  };
  Memory memory() const { return m_memory; }
  void Restore(const Memory& memory) { m_memory = memory; }

 private:
  double m_tolerance;
  int m_window;
  Memory m_memory;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_STOP_RULE_H_
