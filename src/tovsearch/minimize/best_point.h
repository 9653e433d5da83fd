// The one rule for "the best point so far", for every layer that keeps one: the least value
// that is a number; between equal values the point first in lexicographic order, so the choice
// never depends on the order in which threads, ranks or phases report.
#ifndef TOVSEARCH_MINIMIZE_BEST_POINT_H_
#define TOVSEARCH_MINIMIZE_BEST_POINT_H_

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace tov_detail {

// True when `value` at `x` beats the best so far (`bestValue` at `bestX`; none when `!has`).
inline bool Beats(double value, std::span<const double> x, bool has, double bestValue,
                  std::span<const double> bestX) {
  if (std::isnan(value)) return false;
  if (!has || value < bestValue) return true;
  return value == bestValue &&
         std::lexicographical_compare(x.begin(), x.end(), bestX.begin(), bestX.end());
}

struct BestPoint {
  bool has = false;
  double value = 0.0;
  std::vector<double> x;

  bool Beaten(double v, std::span<const double> at) const { return Beats(v, at, has, value, x); }
  // Takes `v` at `at` when it is better; true when it was.
  bool Offer(double v, std::span<const double> at) {
    if (!Beaten(v, at)) return false;
    has = true;
    value = v;
    x.assign(at.begin(), at.end());
    return true;
  }
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_BEST_POINT_H_
