#include "tovsearch/linesearch/section_search.h"

#include <cmath>
#include <vector>

namespace tov_detail {

SectionResult SectionSearch(double lo, double hi, double t0, double f0, int width, double tol,
                            double eps, const SectionRound& round) {
  SectionResult best{t0, f0, 0};
  double a = lo;
  double b = hi;
  std::vector<double> steps(static_cast<unsigned>(width));
  std::vector<double> values(static_cast<unsigned>(width));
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
    if (winner >= 0) {
      best.t = steps[static_cast<unsigned>(winner)];
      best.value = values[static_cast<unsigned>(winner)];
    }
    // Steps sorted: [0, onLeft) below oldT, oldT, [onLeft, width) above it.
    const auto at = [&](int i) {  // i in -1 .. width+1 over the sorted order with oldT
      if (i < 0) return a;
      if (i > width) return b;
      if (i < onLeft) return steps[static_cast<unsigned>(i)];
      if (i == onLeft) return oldT;
      return steps[static_cast<unsigned>(i - 1)];
    };
    const int rank = winner < 0 ? onLeft : (winner < onLeft ? winner : winner + 1);
    const double newA = at(rank - 1);
    const double newB = at(rank + 1);
    a = newA;
    b = newB;
  }
}

}  // namespace tov_detail
