// What Minimize adds to its search phase's checkpoint: what makes the run (the problem's name,
// the seed and the options that shape the result), where the run stood between its phases, and,
// once it has ended by itself, its outcome. Internal.
#ifndef TOVSEARCH_CHECKPOINT_RUN_STATE_H_
#define TOVSEARCH_CHECKPOINT_RUN_STATE_H_

#include <string>
#include <vector>

namespace tov_detail {

struct RunState {
  // What makes the run: a resume with anything else here is another run.
  std::string problem;  // Options::problem_id
  unsigned seed = 0;    // the run's seed, never 0
  int points = 0, scenario = 0, maxSteps = 0, restarts = 0;
  long long maxEvaluations = 0;
  bool polish = false;
  bool subplex = false;  // the polish's method: Subplex, else BOBYQA
  double tolerance = 0.0, decrease = 0.0, increase = 0.0;
  // Each argument's kind (tov_detail::ArgumentKind as a number); all 0 (real) in a file of
  // version 3 or 2. With kinds, the points below are in the caller's coordinates.
  std::vector<int> kinds;
  int polishLanes = 1, linePoints = 1;  // the widths of the rounds outside the steps

  // Where the run stood at the saved step of its search phase number `phase`.
  int phase = 0;
  int stepsBefore = 0;  // steps of the phases before
  long long evaluations = 0;
  int ruleSeen = 0, ruleSince = 0;  // the stall rule's memory
  double ruleReference = 0.0;
  int restartSince = 0;  // the restart rule's memory
  bool restartHas = false;
  double restartReference = 0.0;
  long long restartGainAt = 0;  // the run's evaluations at that gain
  bool hasBest = false;         // the best point evaluated
  double bestValue = 0.0;
  std::vector<double> bestX;
  bool hasKept = false;  // the best point the phases kept
  double keptValue = 0.0;
  std::vector<double> keptX;
  // An all-integer run's points evaluated so far: value, then coordinates.
  std::vector<std::vector<double>> cache;

  // A run that ended by itself (its budget, its restarts, its windows): a resume gives its
  // result without running. The evaluations and points above are then those at its end.
  bool finished = false;
  int steps = 0;  // over all search phases
  bool converged = false, stepLimit = false;
  int convergedBy = 0;  // with converged: what ended it (the hybrid's Convergence, 0 to 5)
};

}  // namespace tov_detail

#endif  // TOVSEARCH_CHECKPOINT_RUN_STATE_H_
