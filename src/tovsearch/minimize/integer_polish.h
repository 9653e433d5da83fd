// The polish of the integer arguments: a coordinate search on the grid, one integer up or down
// at a time, after the local method has polished the real-valued ones.
#ifndef TOVSEARCH_MINIMIZE_INTEGER_POLISH_H_
#define TOVSEARCH_MINIMIZE_INTEGER_POLISH_H_

#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/polish/local_method.h"

namespace tov_detail {

// From z (search coordinates, `value` f there), moves each integer coordinate in turn to the
// better neighbour (k - 1, then k + 1) while that improves, pass after pass until a pass
// improves nothing (true) or `evaluate` says stop (false). z and value end at the best point.
bool IntegerPolish(const ArgumentKinds& kinds, double* z, double& value, LocalEvaluate evaluate,
                   void* context);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_INTEGER_POLISH_H_
