// Brent's bounded minimisation without derivatives (the classic procedure fmin): golden-section
// search combined with successive parabolic interpolation, no iteration limit, tolerance
// eps * |x| + tol / 3.
#include <climits>
#include <cmath>

#include "tovsearch/linesearch/min_on_line.h"
#include "tovsearch/model/value_rules.h"

namespace {

struct BrentConstants {
  double golden;   // (3 - sqrt(5)) / 2, the golden-section fraction
  double sqrtEps;  // square root of the relative machine precision
};

BrentConstants ComputeBrentConstants() {
  BrentConstants k{};
  k.golden = (3.0 - std::sqrt(5.0)) * 0.5;
  k.sqrtEps = tov_detail::MachinePrecisionRoot();
  return k;
}

// Computed once and published whole (a thread-safe local static), so line searches that start
// at once on several threads never see a partial value.
const BrentConstants& Constants() {
  static const BrentConstants k = ComputeBrentConstants();
  return k;
}

using tov_detail::NotWorse;

// A value that is not a number, against one that is: it may never take that one's place.
inline bool LosesTo(double fu, double f) { return std::isnan(fu) && !std::isnan(f); }

}  // namespace

double CTovMinOnLine::FindMin(double a, double b, double tol) {
  const BrentConstants& k = Constants();
  const double c = k.golden;
  const double eps = k.sqrtEps;

  double x = (b - a) * c + a;  // point with the least value so far
  double w = x;                // point with the second least value
  double v = x;                // previous value of w
  double e = 0.0;              // step before last
  double d = 0.0;              // step taken (or to be taken) from x
  double fx = fun(x);
  double fw = fx;
  double fv = fx;
  if (m_calls < INT_MAX) ++m_calls;

  for (;;) {
    const double xm = (a + b) * 0.5;
    const double tol1 = eps * std::fabs(x) + tol / 3.0;
    const double tol2 = 2.0 * tol1;

    // Done when the bracket around x is within the tolerance.
    if (std::fabs(x - xm) <= tol2 - (b - a) * 0.5) return x;

    bool golden = true;
    if (std::fabs(e) > tol1) {
      // Fit a parabola through (v, fv), (w, fw), (x, fx).
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      r = e;
      e = d;
      // Take the parabolic step only when it is small enough and lands inside (a, b).
      if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        // Never evaluate too close to either end.
        if (u - a < tol2) d = std::copysign(tol1, xm - x);
        if (b - u < tol2) d = std::copysign(tol1, xm - x);
        golden = false;
      }
    }
    if (golden) {
      // Golden-section step into the larger of the two segments.
      e = (x >= xm) ? a - x : b - x;
      d = c * e;
    }

    // Never evaluate closer than tol1 to x.
    const double u = (std::fabs(d) >= tol1) ? x + d : x + std::copysign(tol1, d);
    const double fu = fun(u);
    if (m_calls < INT_MAX) ++m_calls;

    // Shrink the bracket and update the three best points; an equal value replaces x.
    if (NotWorse(fu, fx)) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      if ((NotWorse(fu, fw) || w == x) && !LosesTo(fu, fw)) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if ((NotWorse(fu, fv) || v == x || v == w) && !LosesTo(fu, fv)) {
        v = u;
        fv = fu;
      }
    }
  }
}
