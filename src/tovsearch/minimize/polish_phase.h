// The polish after a search phase: local searches from the phase's best point and, with
// Options::polish_lanes above 1, from the next best points of its last step, all at once.
#ifndef TOVSEARCH_MINIMIZE_POLISH_PHASE_H_
#define TOVSEARCH_MINIMIZE_POLISH_PHASE_H_

#include <span>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/minimize/polish_lanes.h"
#include "tovsearch/searcher/searcher.h"

namespace tov_detail {

// Where the searches start: the searcher's best point, then the points of its last step by
// value (the earlier of equal values first; values that are not numbers never), at most
// `lanes` in all.
std::vector<std::vector<double>> PolishStarts(const CTovSearcher& searcher, int lanes);

// The polish from `searcher`'s phase, its first steps scaled to the windows, by `lanes` local
// searches at once (round_widths.h). `round` evaluates the lanes' rounds; with one lane the
// search evaluates through the budget point by point, and what it asks for at once (a
// quasi-Newton gradient) as one round. In a run with strategy phases (`strategyPhases`,
// PhasePlan::has_strategy) it keeps its cap.
PolishOutcome RunPolishPhase(const CTovSearcher& searcher, std::span<const double> lower,
                             std::span<const double> upper, const tovsearch::Options& options,
                             int lanes, bool strategyPhases, Budget& budget, Round& round);

// The local method of a polish over `n` moving arguments: a coordinate search above 100, else
// `method`, where BOBYQA gives way to L-BFGS on difference gradients from 3 arguments when
// `gradients` (beside strategy phases; the centre probe above 5 arguments), and to BOBYQA
// screened by a coordinate search above 10.
LocalKind PolishKind(tovsearch::PolishMethod method, int n, bool gradients);
// The evaluations one polish may make: unbounded with a budget above 2 arguments unless the run
// has strategy phases (`strategyPhases`), else 200 per argument plus one.
long long PolishLimit(int n, const Budget& budget, bool strategyPhases);

// The polish from `starts` (one search each, at once) by `kind`, each search making at most
// `limit` evaluations, in a run of real arguments alone (ArgumentKinds::plain), its first steps
// `step`: for a phase without a search before it (the coordinate scan, the centre probe).
PolishOutcome PolishFromPoints(std::span<const std::vector<double>> starts,
                               std::span<const double> step, std::span<const double> lower,
                               std::span<const double> upper, LocalKind kind, long long limit,
                               Budget& budget, Round& round);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_POLISH_PHASE_H_
