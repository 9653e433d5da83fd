#include "tovsearch/linesearch/section_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tov_detail {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A step and its value; `has` false for a bracket's end, whose value is not known.
struct Known {
  double t, value;
  bool has;
};

// Places a round's steps in [a, b] around `best`: evenly on both sides, in proportion to their
// lengths, at least one to a side still wider than `tol2`; `aim` (when a number) takes the place
// of the step nearest to it if it lies on that step's side. Returns how many lie below `best`.
int PlaceRound(double a, double b, double best, double aim, double tol2,
               std::vector<double>& steps) {
  const int width = static_cast<int>(steps.size());
  const double left = best - a;
  const double right = b - best;
  int onLeft = static_cast<int>(std::lround(width * left / (left + right)));
  if (left > tol2 && onLeft == 0) onLeft = 1;
  if (right > tol2 && onLeft == width) onLeft = width - 1;
  if (left <= tol2) onLeft = 0;
  if (right <= tol2) onLeft = width;
  const int onRight = width - onLeft;
  for (int i = 0; i < onLeft; ++i) {
    steps[static_cast<unsigned>(i)] = a + left * (i + 1) / (onLeft + 1);
  }
  for (int i = 0; i < onRight; ++i) {
    steps[static_cast<unsigned>(onLeft + i)] = best + right * (i + 1) / (onRight + 1);
  }
  if (std::isfinite(aim)) {
    int nearest = 0;
    for (int i = 1; i < width; ++i) {
      if (std::fabs(steps[static_cast<unsigned>(i)] - aim) <
          std::fabs(steps[static_cast<unsigned>(nearest)] - aim)) {
        nearest = i;
      }
    }
    const bool sameSide = nearest < onLeft ? aim < best : aim > best;
    if (sameSide && aim > a && aim < b) steps[static_cast<unsigned>(nearest)] = aim;
  }
  return onLeft;
}

// The minimum of the parabola through `below`, `x` and `above`; not a number when there is none.
double ParabolaMinimum(const Known& below, const Known& x, const Known& above) {
  const double p = (x.t - below.t) * (x.t - below.t) * (x.value - above.value) -
                   (x.t - above.t) * (x.t - above.t) * (x.value - below.value);
  const double q =
      2.0 * ((x.t - below.t) * (x.value - above.value) - (x.t - above.t) * (x.value - below.value));
  return q != 0.0 ? x.t - p / q : x.t;
}

}  // namespace

SectionResult SectionSearch(double lo, double hi, double t0, double f0, int width, double tol,
                            double eps, const SectionRound& round) {
  SectionResult best{t0, f0, 0};
  double a = lo;
  double b = hi;
  std::vector<double> steps(static_cast<unsigned>(width));
  std::vector<double> values(static_cast<unsigned>(width));
  double aim = kNone;  // where the last parabola has its minimum
  for (;;) {
    const double tol2 = 2.0 * (eps * std::fabs(best.t) + tol / 3.0);
    if (best.t - a <= tol2 && b - best.t <= tol2) return best;
    const int onLeft = PlaceRound(a, b, best.t, aim, tol2, steps);
    round(steps, values);
    best.calls += width;
    int winner = -1;  // the old best
    for (int i = 0; i < width; ++i) {
      const double v = values[static_cast<unsigned>(i)];
      if (v < (winner < 0 ? best.value : values[static_cast<unsigned>(winner)]) ||
          (std::isnan(best.value) && winner < 0 && !std::isnan(v))) {
        winner = i;
      }
    }
    // The round's steps in order with the old best among them: [0, onLeft) below it, then it,
    // then [onLeft, width) above; -1 and width + 1 are the bracket's ends.
    const Known old{best.t, best.value, true};
    const auto at = [&](int i) -> Known {
      if (i < 0) return {a, 0.0, false};
      if (i > width) return {b, 0.0, false};
      if (i == onLeft) return old;
      const unsigned k = static_cast<unsigned>(i < onLeft ? i : i - 1);
      return {steps[k], values[k], true};
    };
    if (winner >= 0) {
      best.t = steps[static_cast<unsigned>(winner)];
      best.value = values[static_cast<unsigned>(winner)];
    }
    const int rank = winner < 0 ? onLeft : (winner < onLeft ? winner : winner + 1);
    const Known below = at(rank - 1);
    const Known above = at(rank + 1);
    a = below.t;
    b = above.t;
    // The next round closes in on the parabola's minimum, within twice its distance from the
    // best step (at least the tolerance): a smooth function needs a few rounds, not one per
    // factor of the round's width.
    aim = kNone;
    if (!below.has || !above.has) continue;
    const double v = ParabolaMinimum(below, {best.t, best.value, true}, above);
    if (!std::isfinite(v) || v <= a || v >= b) continue;
    aim = v;
    const double reach = std::max(2.0 * std::fabs(v - best.t), tol2);
    a = std::max(a, std::min(best.t, v) - reach);
    b = std::min(b, std::max(best.t, v) + reach);
  }
}

}  // namespace tov_detail
