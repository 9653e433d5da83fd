#include "python/src/optimizer.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "python/src/conversions.h"
#include "tovsearch/optimizer.h"

namespace py = pybind11;

namespace {

tovsearch::Optimizer Make(const std::vector<std::pair<double, double>>& box,
                          const std::vector<bool>& integrality, const std::vector<bool>& logScale,
                          int scenario, int points, int maxSteps, long long maxEvaluations,
                          unsigned seed, bool polish, int restarts, double searchTolerance,
                          int polishLanes, int linePoints, std::string problemId,
                          std::vector<std::vector<double>> x0,
                          const std::vector<std::vector<double>>& evaluatedX,
                          const std::vector<double>& evaluatedF) {
  const std::vector<tovsearch::Bound> bounds = BoundsOf(box, integrality, logScale);
  const tovsearch::Options o = SearchOptionsOf(
      scenario, points, maxSteps, maxEvaluations, seed, polish, restarts, searchTolerance,
      polishLanes, linePoints, std::move(problemId), std::move(x0), evaluatedX, evaluatedF);
  py::gil_scoped_release release;
  return tovsearch::Optimizer(bounds, o);
}

// The points as (indices, an array of shape (k, n)).
py::tuple Points(const std::vector<tovsearch::AskedPoint>& asked, py::ssize_t n) {
  py::array_t<long long> indices(static_cast<py::ssize_t>(asked.size()));
  py::array_t<double> x({static_cast<py::ssize_t>(asked.size()), n});
  auto i = indices.mutable_unchecked<1>();
  auto v = x.mutable_unchecked<2>();
  for (py::ssize_t k = 0; k < static_cast<py::ssize_t>(asked.size()); ++k) {
    const tovsearch::AskedPoint& p = asked[static_cast<std::size_t>(k)];
    i(k) = p.index;
    for (py::ssize_t j = 0; j < n; ++j) v(k, j) = p.x[static_cast<std::size_t>(j)];
  }
  return py::make_tuple(indices, x);
}

py::ssize_t Dimension(const tovsearch::Optimizer& o) {
  return static_cast<py::ssize_t>(o.bounds().size());
}

}  // namespace

void BindOptimizer(py::module_& m) {
  py::class_<tovsearch::Optimizer>(m, "Optimizer",
                                   "The library's ask-and-tell run; use tovsearch.Optimizer.")
      .def(py::init(&Make), py::arg("bounds"), py::arg("integrality"), py::arg("log_scale"),
           py::arg("scenario"), py::arg("points"), py::arg("max_steps"), py::arg("max_evaluations"),
           py::arg("seed"), py::arg("polish"), py::arg("restarts"), py::arg("search_tolerance"),
           py::arg("polish_lanes"), py::arg("line_points"), py::arg("problem_id"), py::arg("x0"),
           py::arg("evaluated_x"), py::arg("evaluated_f"))
      .def_static(
          "load",
          [](const std::string& path) {
            py::gil_scoped_release release;
            return tovsearch::Optimizer::Load(path);
          },
          py::arg("path"))
      .def("ask", [](tovsearch::Optimizer& self) { return Points(self.Ask(), Dimension(self)); })
      .def("pending",
           [](const tovsearch::Optimizer& self) { return Points(self.Pending(), Dimension(self)); })
      .def(
          "tell",
          [](tovsearch::Optimizer& self, long long index, double value, bool failed) {
            py::gil_scoped_release release;
            self.Tell(index, value, failed);
          },
          py::arg("index"), py::arg("value"), py::arg("failed"))
      .def_property_readonly("done", &tovsearch::Optimizer::Done)
      .def("result", [](const tovsearch::Optimizer& self) { return ResultDict(self.result()); })
      .def(
          "save",
          [](const tovsearch::Optimizer& self, const std::string& path) { self.Save(path); },
          py::arg("path"));
}
