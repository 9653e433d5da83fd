// The polish of a problem with argument kinds: the local method moves the real-valued
// coordinates only, the others held at the start point's, and may move a log-scale coordinate
// as x itself (polish_scale.h) while `evaluate` still sees the search's log x.
#ifndef TOVSEARCH_MINIMIZE_MASKED_POLISH_H_
#define TOVSEARCH_MINIMIZE_MASKED_POLISH_H_

#include <span>

#include "tovsearch/polish/local_method.h"

namespace tov_detail {

// The coordinates `movable` marks (1); n when it is empty.
int MovableCount(std::span<const char> movable, int n);

// LocalMinimize over the coordinates `movable` marks (n entries); `evaluate` and
// `evaluateBatch` (may be null) still see all n.
// At least one coordinate must be movable. `inX` (empty, or n entries) marks the coordinates
// the method moves as exp of the search's: their `lower`, `upper` and `step` are in x, and x
// itself (in and out) in the search's coordinates, as `evaluate` sees it.
LocalOutcome LocalMinimizeMasked(LocalKind kind, int n, const double* lower, const double* upper,
                                 double* x, const double* step, double xtolRel,
                                 LocalEvaluate evaluate, void* context,
                                 LocalEvaluateBatch evaluateBatch, std::span<const char> movable,
                                 std::span<const char> inX = {});

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_MASKED_POLISH_H_
