// The compiled core of the Python package: the library's Minimize and MinimizeBatch with the GIL
// released around the run, the report writer, and the searcher. The logic (arguments, pools,
// results) lives in the Python front; this file only moves values across.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/tovsearch.h"

namespace py = pybind11;

namespace {

// Thrown through the library when the objective raised; the Python exception waits in
// its owner's `error` until the run has ended and the GIL is back.
struct ObjectiveRaised {};

// Keeps the first exception, with a note saying which evaluation raised it.
void KeepError(std::optional<py::error_already_set>& error, py::error_already_set& e,
               const std::string& where) {
  if (error) return;
  py::object value = e.value();
  if (py::hasattr(value, "add_note")) {
    value.attr("add_note")("tovsearch: raised by the objective at " + where);
  }
  error = std::move(e);
}

// A fresh 1-D array with a copy of x: the caller may keep or change it.
py::array_t<double> Copy(const double* x, int n) {
  py::array_t<double> a(n);
  std::memcpy(a.mutable_data(), x, sizeof(double) * static_cast<std::size_t>(n));
  return a;
}

// fun's return as a double; a TypeError naming what came back when it is not a real number.
double ToDouble(PyObject* r) {
  if (PyFloat_CheckExact(r)) return PyFloat_AS_DOUBLE(r);
  const double v = PyFloat_AsDouble(r);
  if (v == -1.0 && PyErr_Occurred() != nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(std::string("the objective must return a real number, not ") +
                         Py_TYPE(r)->tp_name);
  }
  return v;
}

// What one minimize call shares with its callbacks; touched under the GIL, but `steps`.
struct Run {
  py::object fun;     // fun(x, *args), or None
  py::object batch;   // batch(points of shape (S, n)) -> float array (S,), or None
  py::tuple args;     // fun's extra arguments
  py::object onStep;  // onStep(nit, nfev, fun, x) -> true to stop, or None
  int n = 0;
  std::stop_source stop;
  std::atomic<int> steps{0};
  long long evaluations = 0;
  bool interrupted = false;
  std::optional<py::error_already_set> error;
  bool hasBest = false;
  double best = 0.0;
  std::vector<long long> historyEvaluation;
  std::vector<int> historyStep;
  std::vector<double> historyValue;

  // A KeyboardInterrupt stops the run with its best point; anything else fails it.
  void Raised(py::error_already_set& e, const std::string& where) {
    if (e.matches(PyExc_KeyboardInterrupt)) {
      interrupted = true;
      stop.request_stop();
      return;
    }
    KeepError(error, e, where);
    throw ObjectiveRaised{};
  }

  // Ctrl+C between evaluations; PyErr_CheckSignals does nothing off the main thread.
  void CheckSignals(long long evaluation) {
    if (PyErr_CheckSignals() != 0) {
      py::error_already_set e;
      Raised(e, "the check for signals after evaluation " + std::to_string(evaluation));
    }
  }

  void Offer(double value, long long evaluation) {
    if (std::isnan(value) || (hasBest && !(value < best))) return;
    hasBest = true;
    best = value;
    historyEvaluation.push_back(evaluation);
    historyStep.push_back(steps.load(std::memory_order_relaxed));
    historyValue.push_back(value);
  }

  double Evaluate(std::span<const double> x) {
    py::gil_scoped_acquire gil;
    const long long evaluation = ++evaluations;
    if (interrupted) return std::numeric_limits<double>::quiet_NaN();
    double value = std::numeric_limits<double>::quiet_NaN();
    try {
      py::array_t<double> point = Copy(x.data(), n);
      const Py_ssize_t extra = PyTuple_GET_SIZE(args.ptr());
      PyObject* r = nullptr;
      if (extra == 0) {
        r = PyObject_CallOneArg(fun.ptr(), point.ptr());
      } else {
        py::tuple all(extra + 1);
        all[0] = point;
        for (Py_ssize_t i = 0; i < extra; ++i) {
          all[static_cast<std::size_t>(i + 1)] = args[static_cast<std::size_t>(i)];
        }
        r = PyObject_Call(fun.ptr(), all.ptr(), nullptr);
      }
      if (r == nullptr) throw py::error_already_set();
      py::object result = py::reinterpret_steal<py::object>(r);
      value = ToDouble(result.ptr());
      Offer(value, evaluation);
      CheckSignals(evaluation);
    } catch (py::error_already_set& e) {
      Raised(e, "evaluation " + std::to_string(evaluation));
    } catch (py::builtin_exception& e) {
      e.set_error();
      py::error_already_set fetched;
      Raised(fetched, "evaluation " + std::to_string(evaluation));
    }
    return value;
  }

  void EvaluateBatch(std::span<const double* const> points, int count, std::span<double> values) {
    py::gil_scoped_acquire gil;
    const auto size = static_cast<py::ssize_t>(points.size());
    const long long first = evaluations + 1;
    evaluations += size;
    const std::string where =
        size == 1 ? "evaluation " + std::to_string(first)
                  : "evaluations " + std::to_string(first) + " to " + std::to_string(evaluations);
    if (interrupted) return;
    try {
      py::array_t<double> block({size, static_cast<py::ssize_t>(count)});
      for (py::ssize_t i = 0; i < size; ++i) {
        std::memcpy(block.mutable_data(i, 0), points[static_cast<std::size_t>(i)],
                    sizeof(double) * static_cast<std::size_t>(count));
      }
      auto r = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(batch(block));
      if (!r) throw py::error_already_set();
      if (r.ndim() != 1 || r.shape(0) != size) {
        throw py::value_error("the objective returned " + std::to_string(r.size()) +
                              " values for " + std::to_string(size) + " points");
      }
      for (py::ssize_t i = 0; i < size; ++i) {
        values[static_cast<std::size_t>(i)] = r.at(i);
        Offer(r.at(i), first + i);
      }
      CheckSignals(evaluations);
    } catch (py::error_already_set& e) {
      Raised(e, where);
    } catch (py::builtin_exception& e) {
      e.set_error();
      py::error_already_set fetched;
      Raised(fetched, where);
    }
  }

  bool Step(const tovsearch::Progress& p) {
    steps.store(p.steps, std::memory_order_relaxed);
    if (onStep.is_none()) return true;
    py::gil_scoped_acquire gil;
    if (interrupted) return false;
    try {
      py::array_t<double> x = Copy(p.x.data(), static_cast<int>(p.x.size()));
      return !py::bool_(onStep(p.steps, p.evaluations, p.best_value, x));
    } catch (py::error_already_set& e) {
      Raised(e, "the callback after step " + std::to_string(p.steps));
      return false;
    }
  }
};

py::dict Minimize(py::object fun, py::object batch,
                  const std::vector<std::pair<double, double>>& box, py::tuple args,
                  py::object onStep, int scenario, int points, int maxSteps,
                  long long maxEvaluations, double maxSeconds, unsigned seed, int threads,
                  bool polish, int restarts, double searchTolerance, std::string traceFile,
                  std::string checkpointFile, double checkpointEvery, std::string resumeFile) {
  Run run;
  run.fun = std::move(fun);
  run.batch = std::move(batch);
  run.args = std::move(args);
  run.onStep = std::move(onStep);
  run.n = static_cast<int>(box.size());
  std::vector<tovsearch::Bound> bounds;
  for (const auto& [lower, upper] : box) bounds.push_back({lower, upper});

  tovsearch::Options o;
  o.scenario = scenario;
  o.points = points;
  o.max_steps = maxSteps;
  o.max_evaluations = maxEvaluations;
  o.max_seconds = maxSeconds;
  o.seed = seed;
  o.threads = threads;
  o.polish = polish;
  o.restarts = restarts;
  o.search_tolerance = searchTolerance;
  o.trace_file = std::move(traceFile);
  o.checkpoint_file = std::move(checkpointFile);
  o.checkpoint_every_seconds = checkpointEvery;
  o.resume_file = std::move(resumeFile);
  o.stop = run.stop.get_token();
  o.progress = [&run](const tovsearch::Progress& p) { return run.Step(p); };

  tovsearch::Result r;
  {
    py::gil_scoped_release release;
    try {
      if (run.batch.is_none()) {
        r = tovsearch::Minimize([&run](std::span<const double> x) { return run.Evaluate(x); },
                                bounds, o);
      } else {
        r = tovsearch::MinimizeBatch([&run](std::span<const double* const> p, int n,
                                            std::span<double> v) { run.EvaluateBatch(p, n, v); },
                                     bounds, o);
      }
    } catch (const ObjectiveRaised&) {
    }
  }
  if (run.error) throw *run.error;

  py::dict out;
  out["x"] = py::array_t<double>(static_cast<py::ssize_t>(r.x.size()), r.x.data());
  out["fun"] = r.value;
  out["nfev"] = r.evaluations;
  out["nit"] = r.steps;
  out["restarts"] = r.restarts;
  out["seed"] = r.seed;
  out["threads"] = r.threads;
  out["end_state"] = tovsearch::EndStateName(r.end_state);
  out["message"] = r.message;
  out["interrupted"] = run.interrupted;
  out["trace_error"] = r.trace_error;
  out["history"] = py::make_tuple(run.historyEvaluation, run.historyStep, run.historyValue);
  return out;
}

// The report's names, as the program prints them.
// The library's report of a finished run; `endState` is an EndStateName.
int WriteReport(const std::string& file, const std::vector<std::pair<double, double>>& box,
                const std::vector<double>& x, double value, int steps, long long evaluations,
                int maxSteps, int points, int scenario, const std::string& endState, double elapsed,
                const std::string& comment) {
  std::vector<tovsearch::Bound> bounds;
  for (const auto& [lower, upper] : box) bounds.push_back({lower, upper});
  tovsearch::Options options;
  options.max_steps = maxSteps;
  options.points = points;
  options.scenario = scenario;
  tovsearch::Result result;
  result.x = x;
  result.value = value;
  result.steps = steps;
  result.evaluations = evaluations;
  tovsearch::EndState end = tovsearch::EndState::NotRun;
  for (int i = 0; i <= static_cast<int>(tovsearch::EndState::ObjectiveFailed); ++i) {
    const auto state = static_cast<tovsearch::EndState>(i);
    if (endState == tovsearch::EndStateName(state)) end = state;
  }
  return tovsearch::WriteReport(file, bounds, options, result, end, elapsed, comment);
}

// The searcher with a Python objective; the trace's name is kept here, the searcher borrows it.
struct Searcher {
  CTovSearcher s;
  py::object objective = py::none();
  std::string traceName;
  std::optional<py::error_already_set> error;

  static double Call(const double* x, int n, void* context) {
    auto& self = *static_cast<Searcher*>(context);
    py::gil_scoped_acquire gil;
    try {
      double v = ToDouble(self.objective(Copy(x, n)).ptr());
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      return v;
    } catch (py::error_already_set& e) {
      KeepError(self.error, e, "evaluation " + std::to_string(self.s.m_calls + 1));
    } catch (py::builtin_exception& e) {
      e.set_error();
      py::error_already_set fetched;
      KeepError(self.error, fetched, "evaluation " + std::to_string(self.s.m_calls + 1));
    }
    throw ObjectiveRaised{};
  }

  int Find() {
    if (objective.is_none()) throw py::value_error("Searcher.find: no objective set");
    error.reset();
    int changed = 0;
    {
      py::gil_scoped_release release;
      try {
        changed = s.Find(nullptr);
      } catch (const ObjectiveRaised&) {
      }
    }
    if (error) {
      py::error_already_set e = std::move(*error);
      error.reset();
      throw e;
    }
    return changed;
  }
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of tovsearch; use the functions of the tovsearch package.";
  m.def("minimize", &Minimize, py::arg("fun"), py::arg("batch"), py::arg("bounds"), py::arg("args"),
        py::arg("on_step"), py::arg("scenario"), py::arg("points"), py::arg("max_steps"),
        py::arg("max_evaluations"), py::arg("max_seconds"), py::arg("seed"), py::arg("threads"),
        py::arg("polish"), py::arg("restarts"), py::arg("search_tolerance"), py::arg("trace_file"),
        py::arg("checkpoint_file"), py::arg("checkpoint_every"), py::arg("resume_file"));
  m.def("write_report", &WriteReport, py::arg("file"), py::arg("bounds"), py::arg("x"),
        py::arg("fun"), py::arg("steps"), py::arg("evaluations"), py::arg("max_steps"),
        py::arg("points"), py::arg("scenario"), py::arg("end_state"), py::arg("elapsed"),
        py::arg("comment"));
  m.attr("default_search_tolerance") = tovsearch::kDefaultSearchTolerance;

  py::class_<Searcher>(m, "Searcher", "The library's searcher: one problem, its run and outcome.")
      .def(py::init<>())
      .def(
          "add_arg",
          [](Searcher& self, double lower, double upper) {
            return self.s.AddArg(lower, upper) != 0;
          },
          py::arg("lower"), py::arg("upper"), "Appends an argument; False when refused.")
      .def("find", &Searcher::Find,
           "Runs (or continues) the search; True when the best value changed.")
      .def(
          "clear_all", [](Searcher& self) { self.s.ClearAll(); },
          "Drops the arguments and points and resets the run parameters.")
      .def(
          "write_report",
          [](Searcher& self, const std::string& file) {
            self.s.WriteResalt(nullptr, file.c_str());
            return self.s.m_reportError;
          },
          py::arg("file"), "Appends the report; the errno of a failure, else 0.")
      .def_property(
          "objective", [](const Searcher& self) { return self.objective; },
          [](Searcher& self, py::object f) {
            self.objective = std::move(f);
            self.s.m_fun = nullptr;
            self.s.m_batchFun = nullptr;
            self.s.m_funCtx = self.objective.is_none() ? nullptr : &Searcher::Call;
            self.s.m_context = &self;
          })
      .def_property(
          "trace", [](const Searcher& self) { return self.s.m_log != 0 ? self.traceName : ""; },
          [](Searcher& self, const std::string& name) {
            self.traceName = name;
            self.s.m_logName = self.traceName.c_str();
            self.s.m_log = name.empty() ? 0 : 1;
          },
          "The trace file's name; empty: no trace.")
      .def_property(
          "max_steps", [](const Searcher& self) { return self.s.m_maxSteps; },
          [](Searcher& self, int v) { self.s.m_maxSteps = v; })
      .def_property(
          "max_points", [](const Searcher& self) { return self.s.m_maxPoints; },
          [](Searcher& self, int v) { self.s.m_maxPoints = v; })
      .def_property(
          "max_calls", [](const Searcher& self) { return self.s.m_maxCalls; },
          [](Searcher& self, int v) { self.s.m_maxCalls = v; })
      .def_property(
          "scenario", [](const Searcher& self) { return self.s.m_scenario; },
          [](Searcher& self, int v) { self.s.m_scenario = v; })
      .def_property(
          "seed", [](const Searcher& self) { return self.s.m_seed; },
          [](Searcher& self, unsigned v) { self.s.m_seed = v; })
      .def_property(
          "decrease", [](const Searcher& self) { return self.s.m_decrease; },
          [](Searcher& self, double v) { self.s.m_decrease = v; })
      .def_property(
          "increase", [](const Searcher& self) { return self.s.m_increase; },
          [](Searcher& self, double v) { self.s.m_increase = v; })
      .def_property(
          "threads", [](const Searcher& self) { return self.s.m_threads; },
          [](Searcher& self, int v) { self.s.m_threads = v; })
      .def_property_readonly("center",
                             [](const Searcher& self) {
                               const CTovPoint& c = self.s.m_center;
                               return py::array_t<double>(c.m_args != nullptr ? c.m_count : 0,
                                                          c.m_args);
                             })
      .def_property_readonly("min_fun", [](const Searcher& self) { return self.s.m_minFun; })
      .def_property_readonly("steps", [](const Searcher& self) { return self.s.m_steps; })
      .def_property_readonly("calls", [](const Searcher& self) { return self.s.m_calls; })
      .def_property_readonly("trace_error",
                             [](const Searcher& self) { return self.s.m_traceError; });
}
