#include "tovsearch/linesearch/section_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tov_detail {

SectionResult SectionSearch(double lo, double hi, double t0, double f0, int width, double tol,
                            double eps, const SectionRound& round) {
  SectionResult best{t0, f0, 0};
  double a = lo;
  double b = hi;
  std::vector<double> steps(static_cast<unsigned>(width));
  std::vector<double> values(static_cast<unsigned>(width));
  double aim = std::numeric_limits<double>::quiet_NaN();  // none yet
  for (;;) {
    const double tol2 = 2.0 * (eps * std::fabs(best.t) + tol / 3.0);
    const double left = best.t - a;
    const double right = b - best.t;
    if (left <= tol2 && right <= tol2) return best;
    // The points go to the sides in proportion to their lengths, at least one to a side that
    // is still wider than the tolerance.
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
      steps[static_cast<unsigned>(onLeft + i)] = best.t + right * (i + 1) / (onRight + 1);
    }
    // The last parabola's minimum, when it lies on the side it came from, takes the place of
    // the step nearest to it: on a smooth function it is the best point of the round.
    if (std::isfinite(aim)) {
      int nearest = 0;
      for (int i = 1; i < width; ++i) {
        if (std::fabs(steps[static_cast<unsigned>(i)] - aim) <
            std::fabs(steps[static_cast<unsigned>(nearest)] - aim)) {
          nearest = i;
        }
      }
      const bool sameSide = nearest < onLeft ? aim < best.t : aim > best.t;
      if (sameSide && aim > a && aim < b) steps[static_cast<unsigned>(nearest)] = aim;
    }
    round(steps, values);
    best.calls += width;
    // The bracket: the nearest evaluated steps on either side of the new best (or the old ends).
    int winner = -1;  // the old best
    for (int i = 0; i < width; ++i) {
      const double v = values[static_cast<unsigned>(i)];
      if (v < (winner < 0 ? best.value : values[static_cast<unsigned>(winner)]) ||
          (std::isnan(best.value) && winner < 0 && !std::isnan(v))) {
        winner = i;
      }
    }
    const double oldT = best.t;
    const double oldValue = best.value;
    if (winner >= 0) {
      best.t = steps[static_cast<unsigned>(winner)];
      best.value = values[static_cast<unsigned>(winner)];
    }
    // The sorted order of this round's steps with the old best among them: [0, onLeft) below
    // it, then it, then [onLeft, width) above; -1 and width + 1 are the bracket's ends, whose
    // values are not known here.
    struct Known {
      double t, value;
      bool has;
    };
    const auto at = [&](int i) -> Known {
      if (i < 0) return {a, 0.0, false};
      if (i > width) return {b, 0.0, false};
      if (i < onLeft)
        return {steps[static_cast<unsigned>(i)], values[static_cast<unsigned>(i)], true};
      if (i == onLeft) return {oldT, oldValue, true};
      return {steps[static_cast<unsigned>(i - 1)], values[static_cast<unsigned>(i - 1)], true};
    };
    const int rank = winner < 0 ? onLeft : (winner < onLeft ? winner : winner + 1);
    const Known below = at(rank - 1);
    const Known above = at(rank + 1);
    a = below.t;
    b = above.t;
    // Where the parabola through the best step and its neighbours has its minimum: the next
    // round closes in on it, within a bracket twice its distance from the best step (at least
    // the tolerance), so a smooth function needs a few rounds, not one per factor of the width.
    aim = std::numeric_limits<double>::quiet_NaN();
    if (below.has && above.has) {
      const double x = best.t;
      const double fx = best.value;
      const double p = (x - below.t) * (x - below.t) * (fx - above.value) -
                       (x - above.t) * (x - above.t) * (fx - below.value);
      const double q =
          2.0 * ((x - below.t) * (fx - above.value) - (x - above.t) * (fx - below.value));
      const double v = q != 0.0 ? x - p / q : x;
      if (std::isfinite(v) && v > a && v < b) {
        aim = v;
        const double reach = std::max(2.0 * std::fabs(v - x), tol2);
        a = std::max(a, std::min(x, v) - reach);
        b = std::min(b, std::max(x, v) + reach);
      }
    }
  }
}

}  // namespace tov_detail
