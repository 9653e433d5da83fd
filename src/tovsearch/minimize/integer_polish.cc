#include "tovsearch/minimize/integer_polish.h"

#include <cmath>

namespace tov_detail {

bool IntegerPolish(const ArgumentKinds& kinds, double* z, double& value, LocalEvaluate evaluate,
                   void* context) {
  for (bool improved = true; improved;) {
    improved = false;
    for (int c = 0; c < kinds.searched(); ++c) {
      if (!kinds.integer(c)) continue;
      const double k = kinds.UserValue(c, z[c]);
      const double at = z[c];
      double bestZ = at;
      for (const double step : {-1.0, 1.0}) {
        const double next = k + step;
        if (next < kinds.first(c) || next > kinds.last(c)) continue;
        z[c] = kinds.SearchOf(c, next);
        double v = 0.0;
        if (!evaluate(z, &v, context)) {
          z[c] = bestZ;
          return false;
        }
        // NaN never improves.
        if (v < value) {
          value = v;
          bestZ = z[c];
        }
      }
      z[c] = bestZ;
      improved = improved || bestZ != at;
    }
  }
  return true;
}

}  // namespace tov_detail
