// The phases of a Minimize run: search, polish, evolution-strategy phases (phase_plan.h) and
// fresh searches while the budget or the time limit lasts, or, with neither, until the restart
// rule says more are unlikely to help.
#ifndef TOVSEARCH_MINIMIZE_HYBRID_H_
#define TOVSEARCH_MINIMIZE_HYBRID_H_

#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/minimize/budget.h"

namespace tov_detail {

// What ended the last phase when it ended by itself.
enum class Convergence {
  kWindows,      // every search window shrank below its resolution
  kStalled,      // the search's best value stopped improving (Options::search_tolerance)
  kPolish,       // the polish's steps became too small to matter
  kPolishLimit,  // the polish made its evaluations: without a budget, in 2 arguments or beside
                 // strategy phases
  kRestarts,     // the restart rule: the last restarts found nothing better (restart_rule.h)
  kStrategy,     // an evolution strategy phase met one of its stopping rules (cma_phase.h)
  kScan,         // the coordinate scan went over every coordinate (coordinate_scan.h)
};

struct HybridOutcome {
  std::vector<double> x;  // the best point the phases kept; empty when none
  double value = 0.0;
  int steps = 0;           // over all search phases
  int restarts = 0;        // search phases after the first
  bool converged = false;  // the last phase ended by itself (windows, stall or polish)
  Convergence convergedBy = Convergence::kWindows;  // also when the last polish hit its limit
  bool stepLimit = false;                           // the last search phase ended at its step limit
  int restartsWithoutGain = 0;                      // the phases since the restart rule's last gain
  long long evaluationsWithoutGain = 0;             // and the evaluations
  int traceError = 0;                               // errno of the first trace failure, 0 when none
  int checkpointError = 0;  // errno of the first checkpoint that could not be saved, 0 when none
  std::string checkpointReason;  // and why
};

struct SavedRun;

// Runs the phases on `budget`, which counts every evaluation and keeps the best point seen,
// from the start or, with `saved`, where a saved run stood. Returns when the budget, a stop or
// the restarts allowed end the run; with Options::checkpoint_file the run's state is saved at
// its step boundaries and at its end.
HybridOutcome RunHybrid(std::span<const tovsearch::Bound> bounds, const tovsearch::Options& options,
                        unsigned seed, Budget& budget, const SavedRun* saved);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_HYBRID_H_
