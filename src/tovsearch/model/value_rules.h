// Rules on function values and precision shared by the line search and the searcher.
#ifndef TOVSEARCH_MODEL_VALUE_RULES_H_
#define TOVSEARCH_MODEL_VALUE_RULES_H_

#include <cmath>

namespace tov_detail {

// "v is at least as good as best": an equal value wins (the later point is taken), and a
// value that is not a number loses against every number, so it never becomes the best.
inline bool NotWorse(double v, double best) {
  return v <= best || (std::isnan(best) && !std::isnan(v));
}

// Square root of the machine precision: halve until 1 + e, rounded to a double, is no longer
// above 1, then take the root. The volatile sum keeps wider registers out of the test.
inline double MachinePrecisionRoot() {
  volatile double sum = 0.0;
  double e = 1.0;
  do {
    e = e / 2.0;
    sum = 1.0 + e;
  } while (sum > 1.0);
  return std::sqrt(e);
}

}  // namespace tov_detail

#endif  // TOVSEARCH_MODEL_VALUE_RULES_H_
