// A bounded local minimiser without derivatives: the polish after a search phase. Our own
// interface, so that the search code does not depend on the library that provides the method.
#ifndef TOVSEARCH_POLISH_LOCAL_METHOD_H_
#define TOVSEARCH_POLISH_LOCAL_METHOD_H_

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

struct LocalOutcome {
  bool converged;   // the method met its tolerance (false: stopped, or it failed)
  int evaluations;  // the calls of `evaluate` that returned true
};

// Minimises from `x` (n coordinates inside [lower, upper]; on return the best point found)
// with initial steps `step` until the relative change of the point is below `xtolRel` or
// `evaluate` says stop. Every point handed to `evaluate` lies inside the box: the methods may
// stray past a bound by rounding, so points are clamped. A value that is not a number reaches
// the method as a large finite one, which keeps its models usable. Re-entrant: polishes may run
// on several threads at once.
LocalOutcome LocalMinimize(LocalKind kind, int n, const double* lower, const double* upper,
                           double* x, const double* step, double xtolRel, LocalEvaluate evaluate,
                           void* context);

}  // namespace tov_detail

#endif  // TOVSEARCH_POLISH_LOCAL_METHOD_H_
