#include "tovsearch/polish/coordinate_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tov_detail {

namespace {

// A step that moved the point by an end of its trial interval grows by this (the minimum may
// lie further out); one that moved nothing shrinks by kShrink.
constexpr double kGrow = 2.0;
constexpr double kShrink = 0.25;

struct Walk {
  int n;
  const double* lower;
  const double* upper;
  double* x;
  LocalEvaluate evaluate;
  void* context;
  double value = HUGE_VAL;  // f at x
  int evaluations = 0;
  bool stopped = false;

  // f at x with argument i set to t; false once no evaluation may be made. A value that is
  // not a number never wins.
  bool At(int i, double t, double& f) {
    const double kept = x[i];
    x[i] = t;
    const bool made = evaluate(x, &f, context);
    x[i] = kept;
    if (!made) {
      stopped = true;
      return false;
    }
    ++evaluations;
    if (std::isnan(f)) f = HUGE_VAL;
    return true;
  }
};

// The lowest point of the parabola through (a, fa), (b, fb), (c, fc), a < b < c; NaN when the
// parabola is not convex or a value is not finite.
double Vertex(double a, double fa, double b, double fb, double c, double fc) {
  if (!std::isfinite(fa) || !std::isfinite(fb) || !std::isfinite(fc)) return NAN;
  const double left = (fb - fa) / (b - a), right = (fc - fb) / (c - b);
  if (!(right > left)) return NAN;
  const double p = (b - a) * (fb - fc), q = (c - b) * (fb - fa);
  return b - 0.5 * ((b - a) * p - (c - b) * q) / (p + q);
}

// One move along argument i: both ends of x[i] ± step, then the parabola's vertex through
// them; the point takes the lowest value if it is lower than its own, and the step adapts.
// False once no evaluation may be made.
bool MoveAlong(Walk& w, int i, double& step, double tolerance) {
  const double at = w.x[i];
  const double lo = std::max(at - step, w.lower[i]), hi = std::min(at + step, w.upper[i]);
  double flo = HUGE_VAL, fhi = HUGE_VAL;
  if (hi > at && !w.At(i, hi, fhi)) return false;
  if (lo < at && !w.At(i, lo, flo)) return false;
  double best = at, fbest = w.value;
  bool byEnd = false;
  if (fhi < fbest) best = hi, fbest = fhi, byEnd = true;
  if (flo < fbest) best = lo, fbest = flo, byEnd = true;
  if (lo < at && at < hi) {
    const double v = std::clamp(Vertex(lo, flo, at, w.value, hi, fhi), lo, hi);
    if (std::fabs(v - at) > tolerance && v != lo && v != hi) {
      double fv = HUGE_VAL;
      if (!w.At(i, v, fv)) return false;
      if (fv < fbest) best = v, fbest = fv, byEnd = false;
    }
  }
  if (best == at) {
    step *= kShrink;
    return true;
  }
  const double moved = std::fabs(best - at);
  step = byEnd ? kGrow * step : moved;
  w.x[i] = best;
  w.value = fbest;
  return true;
}

}  // namespace

LocalOutcome CoordinateSearch(int n, const double* lower, const double* upper, double* x,
                              const double* step, double xtolRel, LocalEvaluate evaluate,
                              void* context) {
  Walk w{n, lower, upper, x, evaluate, context};
  std::vector<double> steps(step, step + n), tolerance(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    x[i] = std::clamp(x[i], lower[i], upper[i]);
    tolerance[static_cast<unsigned>(i)] = xtolRel * (upper[i] - lower[i]);
  }
  if (!w.At(0, x[0], w.value)) return {false, w.evaluations};
  for (bool moving = true; moving;) {
    moving = false;
    for (int i = 0; i < n; ++i) {
      double& s = steps[static_cast<unsigned>(i)];
      const double tol = tolerance[static_cast<unsigned>(i)];
      if (!(s > tol)) continue;
      moving = true;
      if (!MoveAlong(w, i, s, tol)) return {false, w.evaluations};
      s = std::min(s, upper[i] - lower[i]);
    }
  }
  return {true, w.evaluations};
}

}  // namespace tov_detail
