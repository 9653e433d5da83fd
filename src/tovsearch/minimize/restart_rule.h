// When fresh searches have stopped paying, for a run with no budget: each restart is a new
// sample of the box's basins, and once several in a row found nothing better than the best so
// far, more are unlikely to.
#ifndef TOVSEARCH_MINIMIZE_RESTART_RULE_H_
#define TOVSEARCH_MINIMIZE_RESTART_RULE_H_

namespace tov_detail {

class RestartRule {
 public:
  // Phases in a row that must bring no gain, for `n` arguments: kBaseRestarts plus
  // kRestartsPerArgument per argument, at most kMostRestarts (more arguments, more basins, and each
  // phase a poorer sample of them). A gain is an improvement of more than kTolerance × (1 +
  // |best|): a phase that finds the same minimum again differs from it by the polish's rounding
  // only. On the quality benchmark without a budget (docs/quality.md, multimodal group) base and
  // per argument 8 + 1 solved 127 of 165 runs with a median of 2,245 evaluations, 16 + 2 131 with
  // 4,014, 10 + 5 133 with 4,387, 20 + 5 136 with 6,077, 30 + 3 137 with 6,797: 10 + 5 spends
  // about what scipy's dual_annealing does at its defaults (4,211).
  // At most kMostRestarts (from 10 arguments on): a phase above 100 arguments costs up to 200
  // polish evaluations per argument, and 25,010 of them at 5,000 arguments would never end.
  static constexpr int kBaseRestarts = 10;
  static constexpr int kRestartsPerArgument = 5;
  static constexpr int kMostRestarts = 60;
  static constexpr double kTolerance = 1e-6;
  static int Patience(int n);

  explicit RestartRule(int n) : m_patience(Patience(n)) {}

  // After each phase (search and polish), with the best value the run has kept; true when the
  // last Patience(n) phases brought no gain. A phase with no value yet counts as no gain.
  bool Done(bool has, double best);

  // The rule's memory, for a checkpoint: the phases since the last gain, and the value that
  // gain reached (when `has`).
  struct Memory {
    int since = 0;
    bool has = false;
    double reference = 0.0;
  };
  Memory memory() const { return m_memory; }
  void Restore(const Memory& memory) { m_memory = memory; }
  int patience() const { return m_patience; }

 private:
  int m_patience;
  Memory m_memory;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_RESTART_RULE_H_
