// The polish of a problem with integer arguments: the local method moves the real-valued
// coordinates only, the others held at the start point's.
#ifndef TOVSEARCH_MINIMIZE_MASKED_POLISH_H_
#define TOVSEARCH_MINIMIZE_MASKED_POLISH_H_

#include <span>

#include "tovsearch/polish/local_method.h"

namespace tov_detail {

// The coordinates `movable` marks (1); n when it is empty.
int MovableCount(std::span<const char> movable, int n);

// LocalMinimize over the coordinates `movable` marks (n entries); `evaluate` still sees all n.
// At least one coordinate must be movable.
LocalOutcome LocalMinimizeMasked(LocalKind kind, int n, const double* lower, const double* upper,
                                 double* x, const double* step, double xtolRel,
                                 LocalEvaluate evaluate, void* context,
                                 std::span<const char> movable);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_MASKED_POLISH_H_
