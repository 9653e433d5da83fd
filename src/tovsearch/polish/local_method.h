// A bounded local minimiser without derivatives: the polish after a search phase. Our own
// interface, so that the search code does not depend on the library that provides the method.
#ifndef TOVSEARCH_POLISH_LOCAL_METHOD_H_
#define TOVSEARCH_POLISH_LOCAL_METHOD_H_

#include <cstddef>

namespace tov_detail {

enum class LocalKind {
  kBobyqa,          // quadratic models in a trust region: few evaluations on smooth functions
  kSubplex,         // simplex searches on subspaces: robust where the function is not smooth
  kCoordinate,      // one argument at a time: constant work per evaluation, for many arguments
  kScreenedBobyqa,  // a coordinate search, then BOBYQA where it did not converge
  kQuasiNewton,     // L-BFGS on forward-difference gradients: ill-conditioned smooth functions
};

// One evaluation for the method: sets *value and returns true, or returns false (and the
// method stops at once) when no further evaluation may be made.
using LocalEvaluate = bool (*)(const double* x, double* value, void* context);
// Several evaluations at once, so that they can run in parallel: gives points[i] (each as
// `evaluate` takes it) its value in values[i] and returns how many, from the first, it
// evaluated; fewer than `count` means, as false from `evaluate`, that no further evaluation
// may be made.
using LocalEvaluateBatch = std::size_t (*)(const double* const* points, std::size_t count,
                                           double* values, void* context);

struct LocalOutcome {
  bool converged;   // the method met its tolerance (false: stopped, or it failed)
  int evaluations;  // the points `evaluate` or `evaluateBatch` evaluated
};

// Minimises from `x` (n coordinates inside [lower, upper]; on return the best point found)
// with initial steps `step` until the relative change of the point is below `xtolRel` or
// `evaluate` says stop. Every point handed to `evaluate` lies inside the box: the methods may
// stray past a bound by rounding, so points are clamped. A value that is not a number reaches
// the method as a large finite one, which keeps its models usable. Re-entrant: polishes may run
// on several threads at once. With `evaluateBatch` (same context) the quasi-Newton method
// evaluates each value and gradient as one batch of n + 1 points (difference_gradient.h); the
// points and their order are those it would evaluate one by one without it.
LocalOutcome LocalMinimize(LocalKind kind, int n, const double* lower, const double* upper,
                           double* x, const double* step, double xtolRel, LocalEvaluate evaluate,
                           void* context, LocalEvaluateBatch evaluateBatch = nullptr);

}  // namespace tov_detail

#endif  // TOVSEARCH_POLISH_LOCAL_METHOD_H_
