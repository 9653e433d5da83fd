// The compiled core of the Python package: the library's Minimize and MinimizeBatch with the GIL
// released around the run, the report writer, and the searcher. The logic (arguments, pools,
// results) lives in the Python front; this file only moves values across.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "app/cli/options.h"
#include "python/src/conversions.h"
#include "python/src/optimizer.h"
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

// f(first, *args) as a new reference; error_already_set when f raised.
py::object CallWith(const py::object& f, const py::handle first, const py::tuple& args) {
  const Py_ssize_t extra = PyTuple_GET_SIZE(args.ptr());
  PyObject* r = nullptr;
  if (extra == 0) {
    r = PyObject_CallOneArg(f.ptr(), first.ptr());
  } else {
    py::tuple all(extra + 1);
    all[0] = first;
    for (Py_ssize_t i = 0; i < extra; ++i) {
      all[static_cast<std::size_t>(i + 1)] = args[static_cast<std::size_t>(i)];
    }
    r = PyObject_Call(f.ptr(), all.ptr(), nullptr);
  }
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// A batch's points as a fresh array: shape (S, n), one point a row, or with `columns` shape
// (n, S), one point a column. Either way each point's coordinates lie side by side, as in the
// scalar call's array, so that numpy reduces over them in the same order and gives the same
// values bit for bit.
py::array_t<double> Block(std::span<const double* const> points, int n, bool columns) {
  const auto size = static_cast<py::ssize_t>(points.size());
  const auto item = static_cast<py::ssize_t>(sizeof(double));
  py::array_t<double> block =
      columns ? py::array_t<double>({static_cast<py::ssize_t>(n), size}, {item, n * item})
              : py::array_t<double>({size, static_cast<py::ssize_t>(n)});
  double* out = block.mutable_data();
  for (const double* p : points) out = std::copy_n(p, static_cast<std::size_t>(n), out);
  return block;
}

// fun's return as a double; a TypeError naming what came back when it is not a real number.
// (numpy converts a size-1 array of strings or objects by parsing: such an array is refused.)
double ToDouble(PyObject* r) {
  if (PyFloat_CheckExact(r)) return PyFloat_AS_DOUBLE(r);
  const auto refuse = [r] {
    return py::type_error(std::string("the objective must return a real number, not ") +
                          Py_TYPE(r)->tp_name);
  };
  const py::handle h(r);
  if (py::isinstance<py::array>(h) &&
      std::strchr("fiub", py::reinterpret_borrow<py::array>(h).dtype().kind()) == nullptr) {
    throw refuse();
  }
  const double v = PyFloat_AsDouble(r);
  if (v == -1.0 && PyErr_Occurred() != nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw refuse();
  }
  return v;
}

// What one minimize call shares with its callbacks; touched under the GIL, but `steps`.
struct Run {
  py::object fun;        // fun(x, *args), or None
  py::object batch;      // batch(points of shape (S, n)) -> float array (S,), or None
  bool columns = false;  // batch is fun itself: batch(points of shape (n, S), *args)
  py::tuple args;        // fun's extra arguments
  py::object onStep;     // onStep(nit, nfev, fun, x) -> true to stop, or None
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
      const py::object result = CallWith(fun, Copy(x.data(), n), args);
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
    if (interrupted) return;
    long long at = 0;  // the one evaluation an error is charged to; 0: the whole batch
    try {
      const py::object r = columns ? CallWith(batch, Block(points, count, true), args)
                                   : batch(Block(points, count, false));
      if (py::isinstance<py::list>(r)) {
        ListValues(r, values, first, at);
      } else {
        ArrayValues(r, values, first, at);
      }
      for (py::ssize_t i = 0; i < size; ++i) Offer(values[static_cast<std::size_t>(i)], first + i);
      CheckSignals(evaluations);
    } catch (py::error_already_set& e) {
      Raised(e, Where(first, at));
    } catch (py::builtin_exception& e) {
      e.set_error();
      py::error_already_set fetched;
      Raised(fetched, Where(first, at));
    }
  }

  // "evaluation k" when one evaluation is to blame, else the batch's range.
  std::string Where(long long first, long long at) const {
    if (at > 0) return "evaluation " + std::to_string(at);
    if (evaluations == first) return "evaluation " + std::to_string(first);
    return "evaluations " + std::to_string(first) + " to " + std::to_string(evaluations);
  }

  // "1 point", "20 points".
  static std::string Points(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " point" : " points");
  }

  // A pool's values, one per point, each by the rule of a single evaluation.
  static void ListValues(const py::object& r, std::span<double> values, long long first,
                         long long& at) {
    const auto list = py::reinterpret_borrow<py::list>(r);
    if (list.size() != values.size()) {
      throw py::value_error("the objective returned " + std::to_string(list.size()) +
                            " values for " + Points(values.size()));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      at = first + static_cast<long long>(i);
      values[i] = ToDouble(list[i].ptr());
    }
    at = 0;
  }

  // A vectorized objective's array: real numbers (or objects that are), shape (S,).
  static void ArrayValues(const py::object& r, std::span<double> values, long long first,
                          long long& at) {
    const auto size = static_cast<py::ssize_t>(values.size());
    const py::array a = py::array::ensure(r);
    if (!a) throw py::error_already_set();
    const char kind = a.dtype().kind();
    if (std::strchr("fiub", kind) == nullptr && (kind != 'O' || a.ndim() == 0)) {
      const std::string what = kind == 'O'
                                   ? std::string(Py_TYPE(r.ptr())->tp_name)
                                   : "an array of " + py::str(a.dtype()).cast<std::string>();
      throw py::type_error("the vectorized objective must return real numbers, not " + what);
    }
    if (a.ndim() != 1 || a.shape(0) != size) {
      std::string shape = "(";
      for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        shape += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
      }
      shape += a.ndim() == 1 ? ",)" : ")";
      throw py::value_error("the vectorized objective returned shape " + shape + " for " +
                            Points(values.size()) + ": need (" + std::to_string(size) + ",)");
    }
    if (kind == 'O') {
      for (py::ssize_t i = 0; i < size; ++i) {
        at = first + i;
        values[static_cast<std::size_t>(i)] = ToDouble(py::object(a[py::int_(i)]).ptr());
      }
      at = 0;
      return;
    }
    const auto d = py::array_t<double, py::array::forcecast>::ensure(a);
    if (!d) throw py::error_already_set();
    const auto view = d.unchecked<1>();  // the shape was checked above
    for (py::ssize_t i = 0; i < size; ++i) values[static_cast<std::size_t>(i)] = view(i);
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

py::dict Minimize(py::object fun, py::object batch, bool vectorized,
                  const std::vector<std::pair<double, double>>& box,
                  const std::vector<bool>& integrality, const std::vector<bool>& logScale,
                  py::tuple args, py::object onStep, int scenario, int points, int maxSteps,
                  long long maxEvaluations, double maxSeconds, unsigned seed, int threads,
                  bool polish, int restarts, double searchTolerance, int polishLanes,
                  int linePoints, std::string traceFile, std::string checkpointFile,
                  double checkpointEvery, std::string resumeFile, std::string problemId,
                  std::vector<std::vector<double>> x0,
                  const std::vector<std::vector<double>>& evaluatedX,
                  const std::vector<double>& evaluatedF) {
  Run run;
  run.fun = std::move(fun);
  run.batch = std::move(batch);
  run.columns = vectorized;
  run.args = std::move(args);
  run.onStep = std::move(onStep);
  run.n = static_cast<int>(box.size());
  const std::vector<tovsearch::Bound> bounds = BoundsOf(box, integrality, logScale);

  tovsearch::Options o = SearchOptionsOf(
      scenario, points, maxSteps, maxEvaluations, seed, polish, restarts, searchTolerance,
      polishLanes, linePoints, std::move(problemId), std::move(x0), evaluatedX, evaluatedF);
  o.max_seconds = maxSeconds;
  o.threads = threads;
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

  py::dict out = ResultDict(r);
  out["threads"] = r.threads;
  out["interrupted"] = run.interrupted;
  out["trace_error"] = r.trace_error;
  out["checkpoint_error"] = r.checkpoint_error;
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
  for (int i = 0; i <= static_cast<int>(tovsearch::EndState::GridEvaluated); ++i) {
    const auto state = static_cast<tovsearch::EndState>(i);
    if (endState == tovsearch::EndStateName(state)) end = state;
  }
  return tovsearch::WriteReport(file, bounds, options, result, end, elapsed, comment);
}

// Sets a flag for its lifetime (the GIL is held at both ends).
class Running {
 public:
  explicit Running(bool& flag) : m_flag(flag) { m_flag = true; }
  ~Running() { m_flag = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  bool& m_flag;
};

// The searcher with a Python objective; the trace's name is kept here, the searcher borrows it.
struct Searcher {
  CTovSearcher s;
  py::object objective = py::none();
  std::string traceName;
  std::optional<py::error_already_set> error;
  bool running = false;  // find is on the stack; read and set under the GIL

  // While find runs the search holds pointers into the searcher's state, so any change (from
  // the objective, or from another thread while find waits for the GIL) is refused.
  void Idle(const char* what) const {
    if (running) {
      throw std::runtime_error(std::string("Searcher.") + what +
                               ": not while find() runs (from its objective or another thread)");
    }
  }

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
    Idle("find");
    if (objective.is_none()) throw py::value_error("Searcher.find: no objective set");
    error.reset();
    int changed = 0;
    {
      const Running guard(running);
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

  void SetObjective(py::object f) {
    Idle("objective");
    objective = std::move(f);
    s.m_fun = nullptr;
    s.m_batchFun = nullptr;
    s.m_funCtx = objective.is_none() ? nullptr : &Searcher::Call;
    s.m_context = this;
  }

  void SetTrace(const std::string& name) {
    Idle("trace");
    traceName = name;
    s.m_logName = traceName.c_str();
    s.m_log = name.empty() ? 0 : 1;
  }
};

// A run parameter of the searcher as a property; set only while no find runs.
template <typename T>
void Parameter(py::class_<Searcher>& c, const char* name, T CTovSearcher::*member) {
  c.def_property(
      name, [member](const Searcher& self) { return self.s.*member; },
      [member, name](Searcher& self, T v) {
        self.Idle(name);
        self.s.*member = v;
      });
}

void BindSearcher(py::module_& m) {
  py::class_<Searcher> c(m, "Searcher",
                         "The library's searcher: one problem, its run and outcome.");
  c.def(py::init<>())
      .def(
          "add_arg",
          [](Searcher& self, double lower, double upper) {
            self.Idle("add_arg");
            return self.s.AddArg(lower, upper) != 0;
          },
          py::arg("lower"), py::arg("upper"), "Appends an argument; False when refused.")
      .def("find", &Searcher::Find,
           "Runs (or continues) the search; True when the best value changed. RuntimeError when "
           "called while a find runs.")
      .def(
          "clear_all",
          [](Searcher& self) {
            self.Idle("clear_all");
            self.s.ClearAll();
          },
          "Drops the arguments and points and resets the run parameters.")
      .def(
          "write_report",
          [](Searcher& self, const std::string& file) {
            self.Idle("write_report");
            self.s.WriteResalt(nullptr, file.c_str());
            return self.s.m_reportError;
          },
          py::arg("file"), "Appends the report; the errno of a failure, else 0.")
      .def_property(
          "objective", [](const Searcher& self) { return self.objective; }, &Searcher::SetObjective,
          "The objective, a callable of x (a 1-D float array).")
      .def_property(
          "trace", [](const Searcher& self) { return self.s.m_log != 0 ? self.traceName : ""; },
          &Searcher::SetTrace, "The trace file's name; empty: no trace.");
  Parameter(c, "max_steps", &CTovSearcher::m_maxSteps);
  Parameter(c, "max_points", &CTovSearcher::m_maxPoints);
  Parameter(c, "max_calls", &CTovSearcher::m_maxCalls);
  Parameter(c, "scenario", &CTovSearcher::m_scenario);
  Parameter(c, "seed", &CTovSearcher::m_seed);
  Parameter(c, "decrease", &CTovSearcher::m_decrease);
  Parameter(c, "increase", &CTovSearcher::m_increase);
  Parameter(c, "threads", &CTovSearcher::m_threads);
  c.def_property_readonly("center",
                          [](const Searcher& self) {
                            const CTovPoint& p = self.s.m_center;
                            return py::array_t<double>(p.m_args != nullptr ? p.m_count : 0,
                                                       p.m_args);
                          })
      .def_property_readonly("min_fun", [](const Searcher& self) { return self.s.m_minFun; })
      .def_property_readonly("steps", [](const Searcher& self) { return self.s.m_steps; })
      .def_property_readonly("calls", [](const Searcher& self) { return self.s.m_calls; })
      .def_property_readonly("trace_error",
                             [](const Searcher& self) { return self.s.m_traceError; });
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of tovsearch; use the functions of the tovsearch package.";
  m.def("minimize", &Minimize, py::arg("fun"), py::arg("batch"), py::arg("vectorized"),
        py::arg("bounds"), py::arg("integrality"), py::arg("log_scale"), py::arg("args"),
        py::arg("on_step"), py::arg("scenario"), py::arg("points"), py::arg("max_steps"),
        py::arg("max_evaluations"), py::arg("max_seconds"), py::arg("seed"), py::arg("threads"),
        py::arg("polish"), py::arg("restarts"), py::arg("search_tolerance"),
        py::arg("polish_lanes"), py::arg("line_points"), py::arg("trace_file"),
        py::arg("checkpoint_file"), py::arg("checkpoint_every"), py::arg("resume_file"),
        py::arg("problem_id"), py::arg("x0"), py::arg("evaluated_x"), py::arg("evaluated_f"));
  m.def("write_report", &WriteReport, py::arg("file"), py::arg("bounds"), py::arg("x"),
        py::arg("fun"), py::arg("steps"), py::arg("evaluations"), py::arg("max_steps"),
        py::arg("points"), py::arg("scenario"), py::arg("end_state"), py::arg("elapsed"),
        py::arg("comment"));
  m.attr("default_search_tolerance") = tovsearch::kDefaultSearchTolerance;
  m.attr("default_polish_lanes") = tovsearch::kDefaultPolishLanes;
  m.attr("default_line_points") = tovsearch::kDefaultLinePoints;
  m.attr("max_round_width") = tovsearch::kMaxRoundWidth;
  m.attr("__version__") = TOVSEARCH_VERSION;
  // The program's limits, so that minimize refuses what the program refuses.
  m.attr("max_dimension") = tov_app::kMaxDimension;
  m.attr("max_points") = tov_app::kMaxPoints;
  m.attr("max_coordinates") = tov_app::kMaxCoordinates;

  BindSearcher(m);
  BindOptimizer(m);
}
