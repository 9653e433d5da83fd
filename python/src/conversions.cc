#include "python/src/conversions.h"

std::vector<tovsearch::Bound> BoundsOf(const std::vector<std::pair<double, double>>& box,
                                       const std::vector<bool>& integrality,
                                       const std::vector<bool>& logScale) {
  std::vector<tovsearch::Bound> bounds;
  for (std::size_t i = 0; i < box.size(); ++i) {
    bounds.push_back({box[i].first, box[i].second, i < integrality.size() && integrality[i],
                      i < logScale.size() && logScale[i]});
  }
  return bounds;
}

std::vector<tovsearch::EvaluatedPoint> EvaluatedOf(const std::vector<std::vector<double>>& x,
                                                   const std::vector<double>& f) {
  std::vector<tovsearch::EvaluatedPoint> points;
  for (std::size_t i = 0; i < x.size() && i < f.size(); ++i) points.push_back({x[i], f[i]});
  return points;
}
