#include "python/src/conversions.h"

#include <pybind11/numpy.h>

namespace py = pybind11;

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

tovsearch::Options SearchOptionsOf(int scenario, int points, int maxSteps, long long maxEvaluations,
                                   unsigned seed, bool polish, int restarts, double searchTolerance,
                                   int polishLanes, int linePoints, std::string problemId,
                                   std::vector<std::vector<double>> x0,
                                   const std::vector<std::vector<double>>& evaluatedX,
                                   const std::vector<double>& evaluatedF) {
  tovsearch::Options o;
  o.scenario = scenario;
  o.points = points;
  o.max_steps = maxSteps;
  o.max_evaluations = maxEvaluations;
  o.seed = seed;
  o.polish = polish;
  o.restarts = restarts;
  o.search_tolerance = searchTolerance;
  o.polish_lanes = polishLanes;
  o.line_points = linePoints;
  o.problem_id = std::move(problemId);
  o.x0 = std::move(x0);
  o.evaluated = EvaluatedOf(evaluatedX, evaluatedF);
  return o;
}

py::dict ResultDict(const tovsearch::Result& r) {
  py::dict out;
  out["x"] = py::array_t<double>(static_cast<py::ssize_t>(r.x.size()), r.x.data());
  out["fun"] = r.value;
  out["nfev"] = r.evaluations;
  out["nit"] = r.steps;
  out["restarts"] = r.restarts;
  out["seed"] = r.seed;
  out["end_state"] = tovsearch::EndStateName(r.end_state);
  out["message"] = r.message;
  return out;
}
