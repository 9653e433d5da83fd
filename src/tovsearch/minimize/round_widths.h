// How many points a phase evaluates per round outside its search steps: the polish's lanes and
// the line search's points. Options::polish_lanes and Options::line_points set them; at 0 (the
// default) the run chooses, from the options and the problem alone, so a resumed run and every
// worker count make the same rounds.
#ifndef TOVSEARCH_MINIMIZE_ROUND_WIDTHS_H_
#define TOVSEARCH_MINIMIZE_ROUND_WIDTHS_H_

#include "tovsearch/minimize.h"

namespace tov_detail {

struct RoundWidths {
  int lanes;       // local searches polishing at once (1: one, point by point)
  int linePoints;  // points per round of scenario 2's line search (1: Brent's method)
};

// The widths of phase `phase` (0: the first) of a run of `options` over `n` searched arguments;
// `strategyPhases`: whether the run has strategy phases (PhasePlan::has_strategy).
RoundWidths PhaseWidths(const tovsearch::Options& options, int n, int phase, bool strategyPhases);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_ROUND_WIDTHS_H_
