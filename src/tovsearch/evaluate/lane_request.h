// What a lane (lane.h, fiber_lane.h) hands its driver at each evaluation.
#ifndef TOVSEARCH_EVALUATE_LANE_REQUEST_H_
#define TOVSEARCH_EVALUATE_LANE_REQUEST_H_

#include <span>

namespace tov_detail {

// `values.size()` points of `points.size() / values.size()` coordinates each, one after
// another. The driver writes the values, then answers the lane.
struct LaneRequest {
  std::span<const double> points;
  std::span<double> values;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_LANE_REQUEST_H_
