// The local methods on NLopt's C API (its C++ wrapper throws on a forced stop and on roundoff).
// The only user of nlopt.h.
#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "tovsearch/polish/coordinate_search.h"
#include "tovsearch/polish/difference_gradient.h"
#include "tovsearch/polish/local_method.h"
#include "tovsearch/polish/screened_bobyqa.h"

namespace tov_detail {

namespace {

// What a value that is not a number becomes for the method: far worse than any real value of
// a sensible objective, yet finite, so that interpolation stays finite.
constexpr double kLargeValue = 1e300;
// L-BFGS also stops once a step gains less than this share of the value: its gradients carry
// the differences' rounding, and near the minimum they would keep it stepping in place.
constexpr double kQuasiNewtonFtolRel = 1e-15;

struct Call {
  int n;
  const double* lower;
  const double* upper;
  LocalEvaluate evaluate;
  void* context;
  nlopt_opt opt;
  std::vector<double> clamped;
  int evaluations;
  bool stopped;
};

double Objective(unsigned, const double* x, double*, void* data) {
  Call& call = *static_cast<Call*>(data);
  if (call.stopped) return kLargeValue;
  for (int i = 0; i < call.n; ++i) {
    call.clamped[static_cast<unsigned>(i)] = std::clamp(x[i], call.lower[i], call.upper[i]);
  }
  double value = 0.0;
  if (!call.evaluate(call.clamped.data(), &value, call.context)) {
    call.stopped = true;
    nlopt_force_stop(call.opt);
    return kLargeValue;
  }
  ++call.evaluations;
  if (std::isnan(value) || value == HUGE_VAL) return kLargeValue;
  if (value == -HUGE_VAL) {
    nlopt_force_stop(call.opt);  // nothing can be lower
    return -kLargeValue;
  }
  return value;
}

// The value at x and, when the method asks for it, the gradient by forward differences.
double ObjectiveAndGradient(unsigned n, const double* x, double* grad, void* data) {
  const double value = Objective(n, x, nullptr, data);
  if (grad == nullptr) return value;
  Call& call = *static_cast<Call*>(data);
  const std::span<double> gradient(grad, n);
  std::fill(gradient.begin(), gradient.end(), 0.0);
  if (call.stopped) return value;
  const std::vector<double> at = call.clamped;  // where the value was taken
  const auto evaluate = [&](std::span<const double> y, double& v) {
    v = Objective(n, y.data(), nullptr, data);
    return !call.stopped;
  };
  DifferenceGradient(at, value, {call.lower, n}, {call.upper, n}, evaluate, gradient);
  return value;
}

nlopt_algorithm Algorithm(LocalKind kind) {
  switch (kind) {
    case LocalKind::kBobyqa:
      return NLOPT_LN_BOBYQA;
    case LocalKind::kQuasiNewton:
      return NLOPT_LD_LBFGS;
    default:
      return NLOPT_LN_SBPLX;
  }
}

}  // namespace

LocalOutcome LocalMinimize(LocalKind kind, int n, const double* lower, const double* upper,
                           double* x, const double* step, double xtolRel, LocalEvaluate evaluate,
                           void* context) {
  if (kind == LocalKind::kCoordinate) {
    return CoordinateSearch(n, lower, upper, x, step, xtolRel, evaluate, context);
  }
  if (kind == LocalKind::kScreenedBobyqa) {
    return ScreenedBobyqa(n, lower, upper, x, step, xtolRel, evaluate, context);
  }
  nlopt_opt opt = nlopt_create(Algorithm(kind), static_cast<unsigned>(n));
  if (opt == nullptr) return {false, 0};
  Call call{n, lower, upper, evaluate, context, opt, std::vector<double>(static_cast<unsigned>(n)),
            0, false};
  std::vector<double> steps(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    x[i] = std::clamp(x[i], lower[i], upper[i]);
    // BOBYQA refuses a step wider than half the box.
    const double half = 0.5 * (upper[i] - lower[i]);
    steps[static_cast<unsigned>(i)] = std::clamp(step[i], half * 1e-12, half * 0.99);
  }
  nlopt_set_lower_bounds(opt, lower);
  nlopt_set_upper_bounds(opt, upper);
  const bool gradients = kind == LocalKind::kQuasiNewton;
  nlopt_set_min_objective(opt, gradients ? ObjectiveAndGradient : Objective, &call);
  if (gradients) nlopt_set_ftol_rel(opt, kQuasiNewtonFtolRel);
  nlopt_set_initial_step(opt, steps.data());
  nlopt_set_xtol_rel(opt, xtolRel);
  double best = 0.0;
  const nlopt_result result = nlopt_optimize(opt, x, &best);
  nlopt_destroy(opt);
  for (int i = 0; i < n; ++i) x[i] = std::clamp(x[i], lower[i], upper[i]);
  const bool converged = !call.stopped && result > 0;
  return {converged, call.evaluations};
}

}  // namespace tov_detail
