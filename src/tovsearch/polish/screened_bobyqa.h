// BOBYQA behind a coordinate search: the cheap search first, and BOBYQA, whose own work per
// evaluation grows with the square of the arguments and more, only where the cheap one could
// not finish. A coordinate search ends quickly in a separable basin and in a rugged function's
// local minimum, where BOBYQA's model would cost far more than it gains, and it runs out of
// evaluations in a rotated or curved valley, where the model pays.
#ifndef TOVSEARCH_POLISH_SCREENED_BOBYQA_H_
#define TOVSEARCH_POLISH_SCREENED_BOBYQA_H_

#include "tovsearch/polish/local_method.h"

namespace tov_detail {

// Evaluations the coordinate search may make per argument plus one before BOBYQA takes over.
inline constexpr long long kScreenEvaluationsPerArgument = 100;

// LocalMinimize's contract. The coordinate search runs from `x` with steps `step` for at most
// kScreenEvaluationsPerArgument × (n + 1) evaluations; unless it converged or `evaluate` said
// stop, BOBYQA goes on from its best point with the same steps.
LocalOutcome ScreenedBobyqa(int n, const double* lower, const double* upper, double* x,
                            const double* step, double xtolRel, LocalEvaluate evaluate,
                            void* context);

}  // namespace tov_detail

#endif  // TOVSEARCH_POLISH_SCREENED_BOBYQA_H_
