// What both of the module's entry points take from Python in the same shapes: the bounds with
// their kinds, the options of the search, and the points known already.
#ifndef TOVSEARCH_PYTHON_CONVERSIONS_H_
#define TOVSEARCH_PYTHON_CONVERSIONS_H_

#include <pybind11/pybind11.h>

#include <string>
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

// The options both entry points take, as Options (the others keep their defaults).
tovsearch::Options SearchOptionsOf(int scenario, int points, int maxSteps, long long maxEvaluations,
                                   unsigned seed, bool polish, int restarts, double searchTolerance,
                                   int polishLanes, int linePoints, std::string problemId,
                                   std::vector<std::vector<double>> x0,
                                   const std::vector<std::vector<double>>& evaluatedX,
                                   const std::vector<double>& evaluatedF);

// The keys of a result both entry points give: x, fun, nfev, nit, restarts, seed, end_state
// and message.
pybind11::dict ResultDict(const tovsearch::Result& r);

#endif  // TOVSEARCH_PYTHON_CONVERSIONS_H_
