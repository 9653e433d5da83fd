// What both of the module's entry points take from Python in the same shapes: the bounds with
// their kinds, and the points known already.
#ifndef TOVSEARCH_PYTHON_CONVERSIONS_H_
#define TOVSEARCH_PYTHON_CONVERSIONS_H_

#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "tovsearch/minimize.h"

// (lower, upper) pairs and per-argument flags (shorter lists: false for the rest).
std::vector<tovsearch::Bound> BoundsOf(const std::vector<std::pair<double, double>>& box,
                                       const std::vector<bool>& integrality,
                                       const std::vector<bool>& logScale);

// Options::evaluated of the points `x` and their values `f` (of the same length).
std::vector<tovsearch::EvaluatedPoint> EvaluatedOf(const std::vector<std::vector<double>>& x,
                                                   const std::vector<double>& f);

// The keys of a result both entry points give: x, fun, nfev, nit, restarts, seed, end_state
// and message.
pybind11::dict ResultDict(const tovsearch::Result& r);

#endif  // TOVSEARCH_PYTHON_CONVERSIONS_H_
