// The centre probe: before the first search phase, a short local search from the box's centre
// (or from the warm start's best point), whose best point the first search then starts from.
// A search spends its first 20 points over the whole box before anything local begins, which
// in few arguments is the whole of a small budget; where the function is smooth near the
// centre, the probe is most of the way to its minimum by then.
#ifndef TOVSEARCH_MINIMIZE_CENTRE_PROBE_H_
#define TOVSEARCH_MINIMIZE_CENTRE_PROBE_H_

#include <span>

#include "tovsearch/minimize.h"
#include "tovsearch/minimize/best_point.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/minimize/round.h"

namespace tov_detail {

// Evaluations the probe may make, per argument plus one.
inline constexpr long long kProbeEvaluationsPerArgument = 10;
// Its first steps, a share of each argument's range.
inline constexpr double kProbeStep = 0.2;

// The probe from `start` (the centre of [lower, upper] when empty) in a run of real arguments
// alone; its best point, none when the run ended before it evaluated one.
BestPoint RunCentreProbe(std::span<const double> lower, std::span<const double> upper,
                         std::span<const double> start, const tovsearch::Options& options,
                         Budget& budget, Round& round);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_CENTRE_PROBE_H_
