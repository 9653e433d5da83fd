// A coordinate search: each argument in turn is moved along its own axis, by a parabola through
// three values where one fits, its step growing after a move and shrinking after none. Our own
// work per evaluation is constant (BOBYQA's grows with the square of the arguments), and on a
// separable quadratic each argument is solved in its first sweep.
#ifndef TOVSEARCH_POLISH_COORDINATE_SEARCH_H_
#define TOVSEARCH_POLISH_COORDINATE_SEARCH_H_

#include "tovsearch/polish/local_method.h"

namespace tov_detail {

// LocalMinimize's contract: from `x` with initial steps `step`, until every step is below
// xtolRel × the width of its argument's box or `evaluate` says stop. The start point is
// evaluated first.
LocalOutcome CoordinateSearch(int n, const double* lower, const double* upper, double* x,
                              const double* step, double xtolRel, LocalEvaluate evaluate,
                              void* context);

}  // namespace tov_detail

#endif  // TOVSEARCH_POLISH_COORDINATE_SEARCH_H_
