// When fresh searches have stopped paying, for a run with no budget: each restart is a new
// sample of the box's basins, and once several in a row found nothing better than the best so
// far, more are unlikely to.
#ifndef TOVSEARCH_MINIMIZE_RESTART_RULE_H_
#define TOVSEARCH_MINIMIZE_RESTART_RULE_H_

namespace tov_detail {

class RestartRule {
 public:
  // A gain is an improvement of more than kTolerance × (1 + |best|): a phase that finds the
  // same minimum again differs from it by the polish's rounding only.
  static constexpr double kTolerance = 1e-6;

  // The patience in phases, for the runs whose points cost nothing once seen (all-integer runs,
  // whose cache answers most of them): Patience(n) phases in a row without a gain, kBaseRestarts
  // plus kRestartsPerArgument per argument, at most kMostRestarts (more arguments, more basins).
  // At most kMostRestarts (from 10 arguments on): a phase above 100 arguments costs up to 200
  // polish evaluations per argument, and 25,010 of them at 5,000 arguments would never end.
  static constexpr int kBaseRestarts = 10;
  static constexpr int kRestartsPerArgument = 5;
  static constexpr int kMostRestarts = 60;
  static int Patience(int n);

  // The patience in evaluations, for every other run: at least kLeastRestarts phases and
  // EvaluationPatience(g) evaluations since the last gain, reached after g evaluations: the
  // longer a run took to find its best value, the longer it looks for a better one, between
  // kLeastEvaluations and kMostEvaluations. On the quality benchmark without a budget
  // (docs/quality.md, multimodal group of 165 runs; runs solved / median evaluations made,
  // with the strategy phases of phase_plan.cc in 2 arguments), where scipy's dual_annealing at
  // its defaults solves 142 with 4,211: a patience of 10 + 5n phases (at most 60) 145 / 11,300
  // (133 / 4,427 without those strategy phases); 2,000 evaluations and 8 × g, 6 phases, no cap
  // 143 / 3,172, but a Bukin run gaining a little now and then made 5.6 million; capped at
  // 20,000, 50,000 and 100,000: 141, 142 and 143 (the longest run 193,231) at 3,172. Beside
  // them: 1,500 and 8 × g 141 / 2,713; 2,000 and 6 × g 141 / 3,107; 2,500 and 5 × g, 8 phases
  // 140 / 3,819; 3,000 alone 136 / 3,786; 4 or 8 phases in place of 6 changed nothing. Since
  // the third phase is a coordinate scan (coordinate_scan.h), whose gains come later in a run,
  // 8 × g made runs long after they had solved: 157 / 6,062; 4 × g 156 / 4,265; 3 × g 155 /
  // 4,227; 2 × g 155 / 3,398 (313 of the 330 runs of every group solved).
  static constexpr int kLeastRestarts = 6;
  static constexpr long long kLeastEvaluations = 2000;
  static constexpr long long kEvaluationsPerGainEvaluation = 2;
  static constexpr long long kMostEvaluations = 100000;
  static long long EvaluationPatience(long long gainAt);

  explicit RestartRule(int n) : m_patience(Patience(n)) {}

  // After each phase (search and polish), with the best value the run has kept and the
  // evaluations the run has made. A phase with no value yet counts as no gain.
  void Record(bool has, double best, long long evaluations);
  // Whether the last Patience(n) phases brought no gain.
  bool PhasesSpent() const { return m_memory.since >= m_patience; }
  // Whether the phases and the evaluations (of `evaluations` the run has made) since the last
  // gain have reached the patience in evaluations.
  bool EvaluationsSpent(long long evaluations) const;

  // The rule's memory, for a checkpoint: the phases since the last gain, the value that gain
  // reached (when `has`) and the run's evaluations when it did.
  struct Memory {
    int since = 0;
    bool has = false;
    double reference = 0.0;
    long long gainAt = 0;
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
