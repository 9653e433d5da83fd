// The comparison with other optimisers: the same objectives and evaluation budgets for
// tovsearch (scenarios 0 to 2), NLopt's CRS2_LM and ISRES, and for FindMin against GSL's Brent
// minimiser and the bounded Brent of Boost.Math. Prints one table; asserts nothing.
//
//   tovsearch_peers           the full comparison (200,000 evaluations, 5 seeds)
//   tovsearch_peers --quick   a short run of every part (for CI)
#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>
#include <nlopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bench/axis_minimiser.h"
#include "bench/floor.h"
#include "functions/test_functions.h"
#include "tovsearch/tovsearch.h"

#if defined(TOVSEARCH_HAVE_BOOST)
#include <boost/math/tools/minima.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1e-6;  // "reached" means f <= kTarget
constexpr int kPoints = 20;       // tovsearch's points per step in every comparison

// ---- The problems, with the optimum moved off the centre of the box.

struct Problem {
  const char* name;  // a built-in test function
  int n;
  double lower;
  double upper;
  std::vector<double> optimum;  // where the moved minimum lies
};

std::vector<Problem> Problems() {
  std::vector<Problem> problems;
  problems.push_back({"sphere", 10, -5.0, 5.0, {}});
  for (int i = 0; i < 10; ++i) problems.back().optimum.push_back(1.3 + 0.17 * i);
  problems.push_back({"rosenbrock", 2, -2.0, 2.0, {0.7, 0.45}});
  problems.push_back({"rastrigin", 5, -5.12, 5.12, {}});
  for (int i = 0; i < 5; ++i) problems.back().optimum.push_back(1.7 - 0.61 * i);
  return problems;
}

// The objective every optimiser calls: the built-in function moved so that its minimum is at
// the problem's optimum, counting evaluations and keeping what the table reports.
struct Tracker {
  FunPtr base = nullptr;
  std::vector<double> offset;  // base's argmin minus the optimum
  std::vector<double> y;
  long budget = 0;
  long evals = 0;
  long reachedAt = 0;  // evaluation at which f <= kTarget first; 0 never
  double best = std::numeric_limits<double>::infinity();  // within the budget

  void Reset(const Problem& p, long evaluationBudget) {
    const tov_functions::TestFunction* f = tov_functions::FindFunction(p.name);
    base = f->fun;
    offset.assign(static_cast<std::size_t>(p.n), 0.0);
    for (int i = 0; i < p.n; ++i) offset[static_cast<std::size_t>(i)] = f->argmin - p.optimum[i];
    y.assign(static_cast<std::size_t>(p.n), 0.0);
    budget = evaluationBudget;
    evals = 0;
    reachedAt = 0;
    best = std::numeric_limits<double>::infinity();
  }
  double operator()(const double* x, int n) {
    for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = x[i] + offset[i];
    const double v = base(y.data(), n);
    ++evals;
    if (evals <= budget) {
      if (v < best) best = v;
      if (reachedAt == 0 && v <= kTarget) reachedAt = evals;
    }
    return v;
  }
};

Tracker g_tracker;

double TrackedFun(double* x, int n) { return g_tracker(x, n); }
double TrackedNlopt(unsigned n, const double* x, double*, void*) {
  return g_tracker(x, static_cast<int>(n));
}

// ---- The optimisers, each run once on the tracker's problem.

void RunTovsearch(const Problem& p, int scenario, unsigned seed, long budget) {
  CTovSearcher s;
  for (int i = 0; i < p.n; ++i) s.AddArg(p.lower, p.upper);
  s.m_fun = TrackedFun;
  s.m_scenario = scenario;
  s.m_maxPoints = kPoints;
  s.m_maxSteps = static_cast<int>(budget / kPoints) - 1;  // the first points count too
  s.m_seed = seed;
  s.Find(nullptr);
}

void RunNlopt(const Problem& p, nlopt_algorithm algorithm, unsigned seed, long budget,
              bool stopAtTarget) {
  nlopt_srand(seed);
  nlopt_opt opt = nlopt_create(algorithm, static_cast<unsigned>(p.n));
  std::vector<double> lo(static_cast<std::size_t>(p.n), p.lower);
  std::vector<double> hi(static_cast<std::size_t>(p.n), p.upper);
  std::vector<double> x(static_cast<std::size_t>(p.n), 0.5 * (p.lower + p.upper));
  nlopt_set_lower_bounds(opt, lo.data());
  nlopt_set_upper_bounds(opt, hi.data());
  nlopt_set_min_objective(opt, TrackedNlopt, nullptr);
  nlopt_set_maxeval(opt, static_cast<int>(budget));
  if (stopAtTarget) nlopt_set_stopval(opt, kTarget);
  double f = 0.0;
  nlopt_optimize(opt, x.data(), &f);
  nlopt_destroy(opt);
}

struct Optimiser {
  const char* name;
  std::function<void(const Problem&, unsigned, long)> run;
};

std::vector<Optimiser> Optimisers(bool stopAtTarget) {
  std::vector<Optimiser> list;
  for (int scenario : {0, 1, 2}) {
    static const char* const kNames[] = {"tovsearch scenario 0", "tovsearch scenario 1",
                                         "tovsearch scenario 2"};
    list.push_back({kNames[scenario], [scenario](const Problem& p, unsigned seed, long budget) {
                      RunTovsearch(p, scenario, seed, budget);
                    }});
  }
  list.push_back({"NLopt CRS2_LM", [stopAtTarget](const Problem& p, unsigned seed, long budget) {
                    RunNlopt(p, NLOPT_GN_CRS2_LM, seed, budget, stopAtTarget);
                  }});
  list.push_back({"NLopt ISRES", [stopAtTarget](const Problem& p, unsigned seed, long budget) {
                    RunNlopt(p, NLOPT_GN_ISRES, seed, budget, stopAtTarget);
                  }});
  return list;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double NsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// ---- Overhead: what each optimiser costs per evaluation beyond the objective.

void OverheadTable(long budget, int seeds) {
  const Problem sphere = Problems()[0];
  // The objective alone as the optimisers call it: the moved sphere through the counter.
  g_tracker.Reset(sphere, 0);
  tov_bench::g_floorObjective = TrackedFun;
  const double objectiveNs =
      tov_bench::MedianNsPerEval(sphere.n, sphere.lower, sphere.upper, tov_bench::ObjectiveLoop);
  TovSrand(1);
  const double floorNs =
      tov_bench::MedianNsPerEval(sphere.n, sphere.lower, sphere.upper, tov_bench::FloorLoop);
  std::printf("Cost per evaluation: sphere, n = 10, [-5, 5], %ld evaluations, median of %d\n",
              budget, seeds);
  std::printf(
      "(the objective alone, as the optimisers call it: %.1f ns; the floor loop: %.1f "
      "ns, %.1f ns beyond the objective)\n\n",
      objectiveNs, floorNs, floorNs - objectiveNs);
  std::printf("| %-22s | %12s | %20s |\n", "optimiser", "ns per eval", "overhead ns per eval");
  std::printf("|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(14, '-').c_str(),
              std::string(22, '-').c_str());
  for (const Optimiser& o : Optimisers(false)) {
    std::vector<double> perEval;
    for (int seed = 1; seed <= seeds; ++seed) {
      g_tracker.Reset(sphere, budget);
      const auto start = Clock::now();
      o.run(sphere, static_cast<unsigned>(seed), budget);
      perEval.push_back(NsSince(start) / static_cast<double>(g_tracker.evals));
    }
    const double ns = Median(perEval);
    std::printf("| %-22s | %12.1f | %20.1f |\n", o.name, ns, ns - objectiveNs);
  }
  std::printf("\n");
}

// ---- Convergence: evaluations to reach f <= 1e-6, or the best value within the budget.

void QualityTable(long budget, int seeds) {
  std::printf(
      "Evaluations to reach f <= 1e-6 (median of %d seeds; k/%d: how many reached it), "
      "else the median best f after %ld evaluations\n\n",
      seeds, seeds, budget);
  const std::vector<Problem> problems = Problems();
  std::printf("| %-22s |", "optimiser");
  for (const Problem& p : problems) {
    char title[64];
    std::snprintf(title, sizeof title, "%s n=%d [%g, %g]", p.name, p.n, p.lower, p.upper);
    std::printf(" %-28s |", title);
  }
  std::printf("\n|%s|", std::string(24, '-').c_str());
  for (std::size_t i = 0; i < problems.size(); ++i)
    std::printf("%s|", std::string(30, '-').c_str());
  std::printf("\n");
  for (const Optimiser& o : Optimisers(true)) {
    std::printf("| %-22s |", o.name);
    for (const Problem& p : problems) {
      std::vector<double> reachedAt;
      std::vector<double> best;
      int reached = 0;
      for (int seed = 1; seed <= seeds; ++seed) {
        g_tracker.Reset(p, budget);
        o.run(p, static_cast<unsigned>(seed), budget);
        if (g_tracker.reachedAt > 0) ++reached;
        reachedAt.push_back(g_tracker.reachedAt > 0 ? static_cast<double>(g_tracker.reachedAt)
                                                    : std::numeric_limits<double>::infinity());
        best.push_back(g_tracker.best);
      }
      char cell[64];
      if (2 * reached > seeds) {
        std::snprintf(cell, sizeof cell, "%.0f evals (%d/%d)", Median(reachedAt), reached, seeds);
      } else {
        std::snprintf(cell, sizeof cell, "best %.3g (%d/%d)", Median(best), reached, seeds);
      }
      std::printf(" %-28s |", cell);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

// ---- Interval minimisation: FindMin against GSL's Brent and Boost.Math's bounded Brent.

struct LineCase {
  const char* name;
  FunPtr fun;
  double a;
  double b;
};

const LineCase kLineCases[] = {
    {"(t-0.3)^2 on [-1, 1]", tov_functions::ShiftedSquare, -1.0, 1.0},
    {"cos t on [0, 6]", tov_functions::Cosine, 0.0, 6.0},
    {"t on [0, 1]", tov_functions::Identity, 0.0, 1.0},
    {"5 on [0, 1]", tov_functions::Constant5, 0.0, 1.0},
    {"(t-0.3)^2 on [-0.25, 0.25]", tov_functions::ShiftedSquare, -0.25, 0.25},
};

constexpr double kLineTol = 1e-5;  // the line search's absolute tolerance
#if defined(TOVSEARCH_HAVE_BOOST)
constexpr int kBoostBits = 17;  // relative tolerance 2^-16, about 1.5e-5
#endif

const LineCase* g_line = nullptr;
long g_lineEvals = 0;

double LineValue(double t) {
  ++g_lineEvals;
  return g_line->fun(&t, 1);
}
double GslLineValue(double t, void*) { return LineValue(t); }
double CountedLineValue(double* args, int) { return LineValue(args[0]); }

struct LineResult {
  bool ok = false;
  double x = 0.0;
  long evals = 0;
  double nsPerCall = 0.0;
};

// Times `call` (which returns false when the method cannot start) over about 20 ms.
LineResult TimeLine(const std::function<bool(double*)>& call) {
  LineResult r;
  g_lineEvals = 0;
  r.ok = call(&r.x);
  r.evals = g_lineEvals;
  if (!r.ok) return r;
  long calls = 0;
  const auto start = Clock::now();
  double x = 0.0;
  do {
    call(&x);
    ++calls;
  } while (NsSince(start) < 20e6);
  r.nsPerCall = NsSince(start) / static_cast<double>(calls);
  return r;
}

bool GslBrent(const LineCase& c, double* x) {
  gsl_function f{GslLineValue, nullptr};
  gsl_min_fminimizer* s = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
  // The same first point as FindMin; GSL needs it below both ends to start.
  const double guess = c.a + 0.3819660112501051 * (c.b - c.a);
  bool ok = gsl_min_fminimizer_set(s, &f, guess, c.a, c.b) == GSL_SUCCESS;
  for (int i = 0; ok && i < 500; ++i) {
    if (gsl_min_fminimizer_iterate(s) != GSL_SUCCESS) {
      ok = false;
      break;
    }
    const double lo = gsl_min_fminimizer_x_lower(s);
    const double hi = gsl_min_fminimizer_x_upper(s);
    if (gsl_min_test_interval(lo, hi, kLineTol, 0.0) == GSL_SUCCESS) break;
  }
  *x = gsl_min_fminimizer_x_minimum(s);
  gsl_min_fminimizer_free(s);
  return ok;
}

void PrintLine(const char* method, const LineResult& r) {
  if (!r.ok) {
    std::printf("|   %-28s | %8s | %16s | %12s |\n", method, "-", "cannot start", "-");
    return;
  }
  std::printf("|   %-28s | %8ld | %16.9g | %12.0f |\n", method, r.evals, r.x, r.nsPerCall);
}

void LineTable() {
  gsl_set_error_handler_off();
  std::printf(
      "FindMin against GSL's Brent (absolute tolerance 1e-5 on the bracket) and Boost.Math's "
      "brent_find_minima (%s)\n\n",
#if defined(TOVSEARCH_HAVE_BOOST)
      "17 bits: relative tolerance about 1.5e-5"
#else
      "not built: Boost headers not found"
#endif
  );
  std::printf("| %-30s | %8s | %16s | %12s |\n", "function / method", "evals", "x", "ns per call");
  std::printf("|%s|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(10, '-').c_str(),
              std::string(18, '-').c_str(), std::string(14, '-').c_str());
  for (const LineCase& c : kLineCases) {
    g_line = &c;
    std::printf("| %-30s | %8s | %16s | %12s |\n", c.name, "", "", "");
    tov_bench::AxisMinimiser line(CountedLineValue);
    PrintLine("tovsearch FindMin", TimeLine([&](double* x) {
                *x = line.Minimise(c.a, c.b, kLineTol);
                return true;
              }));
    PrintLine("GSL brent", TimeLine([&](double* x) { return GslBrent(c, x); }));
#if defined(TOVSEARCH_HAVE_BOOST)
    PrintLine("Boost brent_find_minima", TimeLine([&](double* x) {
                *x = boost::math::tools::brent_find_minima(LineValue, c.a, c.b, kBoostBits).first;
                return true;
              }));
#endif
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const long budget = quick ? 20000 : 200000;
  const int seeds = quick ? 1 : 5;
  std::printf("tovsearch against its peers (%d points per step for tovsearch)\n\n", kPoints);
  OverheadTable(budget, seeds);
  QualityTable(budget, seeds);
  LineTable();
  return 0;
}
