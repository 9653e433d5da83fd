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
  LocalEvaluateBatch evaluateBatch;  // may be null: then point by point
  void* context;
  nlopt_opt opt;
  std::vector<double> clamped;
  int evaluations;
  bool stopped;
  // The start's value and gradient, measured before the method ran (StartFromVertex): its
  // first call at that point takes them instead of evaluating them again.
  std::vector<double> startX;
  std::vector<double> startGradient;
  double startValue = 0.0;
};

// A value the objective gave, counted, as the method gets it.
double Seen(Call& call, double value) {
  ++call.evaluations;
  if (std::isnan(value) || value == HUGE_VAL) return kLargeValue;
  if (value == -HUGE_VAL) {
    nlopt_force_stop(call.opt);  // nothing can be lower
    return -kLargeValue;
  }
  return value;
}

void StopAll(Call& call) {
  call.stopped = true;
  nlopt_force_stop(call.opt);
}

double Objective(unsigned, const double* x, double*, void* data) {
  Call& call = *static_cast<Call*>(data);
  if (call.stopped) return kLargeValue;
  for (int i = 0; i < call.n; ++i) {
    call.clamped[static_cast<unsigned>(i)] = std::clamp(x[i], call.lower[i], call.upper[i]);
  }
  double value = 0.0;
  if (!call.evaluate(call.clamped.data(), &value, call.context)) {
    StopAll(call);
    return kLargeValue;
  }
  return Seen(call, value);
}

// Points inside the box, evaluated in order: as one batch when the caller can take one, else
// one after another. How many from the first have their values.
std::size_t EvaluateInOrder(Call& call, std::span<const double* const> points,
                            std::span<double> values) {
  if (call.stopped) return 0;
  if (call.evaluateBatch == nullptr) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      values[i] = Objective(static_cast<unsigned>(call.n), points[i], nullptr, &call);
      if (call.stopped) return i;
    }
    return points.size();
  }
  const std::size_t made = std::min(
      call.evaluateBatch(points.data(), points.size(), values.data(), call.context), points.size());
  for (std::size_t i = 0; i < made; ++i) values[i] = Seen(call, values[i]);
  if (made < points.size()) StopAll(call);
  return made;
}

// The value at x and, when the method asks for it, the gradient by forward differences: the
// n + 1 points in one batch.
double ValueAndGradient(Call& call, std::span<const double> at, std::span<double> gradient) {
  double value = kLargeValue;  // what a refused evaluation gives
  const auto evaluate = [&call](std::span<const double* const> points, std::span<double> values) {
    return EvaluateInOrder(call, points, values);
  };
  const auto n = static_cast<std::size_t>(call.n);
  DifferenceGradient(at, {call.lower, n}, {call.upper, n}, evaluate, value, gradient);
  return value;
}

double ObjectiveAndGradient(unsigned n, const double* x, double* grad, void* data) {
  if (grad == nullptr) return Objective(n, x, nullptr, data);
  Call& call = *static_cast<Call*>(data);
  const std::span<double> gradient(grad, n);
  std::vector<double> at(n);
  for (unsigned i = 0; i < n; ++i) at[i] = std::clamp(x[i], call.lower[i], call.upper[i]);
  if (!call.startX.empty() && at == call.startX) {
    std::copy(call.startGradient.begin(), call.startGradient.end(), gradient.begin());
    call.startX.clear();
    return call.startValue;
  }
  return ValueAndGradient(call, at, gradient);
}

// Where the gradient at the start points to a corner of the box (every coordinate with a
// non-zero slope at the bound it descends to), one evaluation there; when it is lower, the
// method starts from it. A function whose minimum lies on the box's corner (a linear one, or
// any whose slope keeps its sign) is then solved at once: L-BFGS's steps meet the bounds one
// coordinate at a time, n gradients to reach the corner (the BBOB linear slope: 0.08 of its
// targets at 10n evaluations in 10-D, docs/quality.md). Otherwise the start's value and
// gradient are kept for the method's first call, so that the probe costs one evaluation.
void StartFromVertex(Call& call, double* x) {
  const auto n = static_cast<std::size_t>(call.n);
  call.startX.assign(x, x + n);
  call.startGradient.assign(n, 0.0);
  call.startValue = ValueAndGradient(call, call.startX, call.startGradient);
  if (call.stopped) return;
  std::vector<double> vertex = call.startX;
  for (std::size_t i = 0; i < n; ++i) {
    if (call.startGradient[i] > 0.0) vertex[i] = call.lower[i];
    if (call.startGradient[i] < 0.0) vertex[i] = call.upper[i];
  }
  if (vertex == call.startX) return;
  const double* point = vertex.data();
  double value = kLargeValue;
  if (EvaluateInOrder(call, {&point, 1}, {&value, 1}) != 1) return;
  if (!(value < call.startValue)) return;
  std::copy(vertex.begin(), vertex.end(), x);
  call.startX.clear();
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
                           void* context, LocalEvaluateBatch evaluateBatch) {
  if (kind == LocalKind::kCoordinate) {
    return CoordinateSearch(n, lower, upper, x, step, xtolRel, evaluate, context);
  }
  if (kind == LocalKind::kScreenedBobyqa) {
    return ScreenedBobyqa(n, lower, upper, x, step, xtolRel, evaluate, context);
  }
  nlopt_opt opt = nlopt_create(Algorithm(kind), static_cast<unsigned>(n));
  if (opt == nullptr) return {false, 0};
  Call call{.n = n,
            .lower = lower,
            .upper = upper,
            .evaluate = evaluate,
            .evaluateBatch = evaluateBatch,
            .context = context,
            .opt = opt,
            .clamped = std::vector<double>(static_cast<unsigned>(n)),
            .evaluations = 0,
            .stopped = false,
            .startX = {},
            .startGradient = {},
            .startValue = 0.0};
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
  if (gradients) StartFromVertex(call, x);
  double best = 0.0;
  const nlopt_result result = call.stopped ? NLOPT_FORCED_STOP : nlopt_optimize(opt, x, &best);
  nlopt_destroy(opt);
  for (int i = 0; i < n; ++i) x[i] = std::clamp(x[i], lower[i], upper[i]);
  const bool converged = !call.stopped && result > 0;
  return {converged, call.evaluations};
}

}  // namespace tov_detail
