// Whole Minimize runs on an objective of 1 ms (a busy-wait), 8 threads, with the widths of the
// rounds outside the steps (Options::polish_lanes, Options::line_points) at their defaults and
// wider: wall time against the ideal (evaluations x 1 ms / 8), the evaluations made, the best
// value, and the same run on 1 thread must give the same result (checked on the n = 2 rows,
// whose 1-thread runs are short enough: 20,000 x 1 ms is 20 s).
//
//   tovsearch_bench_rounds [ms] [budget] [threads] [sizes]
//   tovsearch_bench_rounds gradient [ms] [threads]
//
// (1, 20000, 8 and 10,100,101 by default; ms 0: the own work alone, at the listed sizes.) The
// second form: runs whose polish is the quasi-Newton method (n = 5, budget 25,000), on an
// ellipsoid and on Rastrigin, one lane and 8.
//
// Also the hybrid's own work per evaluation (a trivial objective: Rastrigin, then Rosenbrock at
// the defaults) at n = 10, 100 and 101 for the same rows, against the plain search's. No timing is
// asserted; the targets are printed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kSeed = 12345;

double Rastrigin(std::span<const double> x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (double v : x) {
    const double y = v - 0.3;
    sum += y * y - 10.0 * std::cos(2.0 * M_PI * y);
  }
  return sum;
}

struct Row {
  const char* name;
  int lanes, line;
  bool plain;
};

// "defaults": the widths the run chooses (0); "widths 1": one point at a time outside the steps.
constexpr Row kRows[] = {
    {"defaults", 0, 0, false}, {"widths 1", 1, 1, false},        {"line 8", 1, 8, false},
    {"lanes 8", 8, 1, false},  {"lanes 8, line 8", 8, 8, false}, {"plain search", 1, 1, true},
};
constexpr int kPlainRow = 5;

tovsearch::Options OptionsOf(const Row& row, long long budget, int threads) {
  tovsearch::Options o;
  o.seed = kSeed;
  o.max_evaluations = budget;
  o.threads = threads;
  o.polish_lanes = row.lanes;
  o.line_points = row.line;
  if (row.plain) {
    o.polish = false;
    o.restarts = 0;
    o.search_tolerance = 0;
  }
  return o;
}

double Run(const std::function<double(std::span<const double>)>& f, int n, const Row& row,
           long long budget, int threads, tovsearch::Result& r) {
  const std::vector<tovsearch::Bound> box(static_cast<unsigned>(n), tovsearch::Bound{-5.12, 5.12});
  const auto start = Clock::now();
  r = tovsearch::Minimize(f, box, OptionsOf(row, budget, threads));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using Objective = double (*)(std::span<const double>);

// `f` after a busy-wait of `ms` milliseconds.
std::function<double(std::span<const double>)> Slowed(double ms, Objective f) {
  return [ms, f](std::span<const double> x) {
    const auto until = Clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (Clock::now() < until) {
    }
    return f(x);
  };
}

void PrintHeader() {
  std::printf("%-3s %-16s %9s %9s %10s %12s %s\n", "n", "options", "wall s", "ideal s",
              "efficiency", "best", "1 thread");
}

// One row: the run on the slowed objective, against the ideal; with `check`, the same run on
// one thread on `f` itself must give the same result.
void EfficiencyRow(double ms, Objective f, int n, const Row& row, long long budget, int threads,
                   bool check) {
  tovsearch::Result r;
  const double wall = Run(Slowed(ms, f), n, row, budget, threads, r);
  const double ideal = static_cast<double>(r.evaluations) * ms * 1e-3 / threads;
  const char* same = "";
  if (check) {
    tovsearch::Result one;
    Run(f, n, row, budget, 1, one);
    same = one.x == r.x && one.evaluations == r.evaluations ? "same" : "DIFFERENT";
  }
  std::printf("%-3d %-16s %9.2f %9.2f %10.2f %12.4g %s\n", n, row.name, wall, ideal, ideal / wall,
              r.value, same);
  std::fflush(stdout);
}

void Efficiency(double ms, long long budget, int threads) {
  const auto slow = Slowed(ms, Rastrigin);
  std::printf(
      "Objective %.3g ms (busy-wait), budget %lld, %d threads, Rastrigin on [-5.12, 5.12]^n\n", ms,
      budget, threads);
  PrintHeader();
  for (const int n : {2, 10}) {
    for (const Row& row : kRows) EfficiencyRow(ms, Rastrigin, n, row, budget, threads, n == 2);
  }
  // What the machine gives 8 threads at the moment: the plain search's steps alone, 64 points
  // each (no line search), on the same objective.
  tovsearch::Options o;
  o.seed = kSeed;
  o.scenario = 1;
  o.points = 64;
  o.polish = false;
  o.restarts = 0;
  o.search_tolerance = 0;
  o.max_evaluations = 2048;
  o.threads = threads;
  const std::vector<tovsearch::Bound> box(10, tovsearch::Bound{-5.12, 5.12});
  const auto start = Clock::now();
  const tovsearch::Result r = tovsearch::Minimize(slow, box, o);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double ideal = static_cast<double>(r.evaluations) * ms * 1e-3 / threads;
  std::printf("ceiling: steps of 64 points alone, %lld evaluations: efficiency %.2f\n",
              r.evaluations, ideal / wall);
  std::printf("target: efficiency >= 0.80 at the defaults\n\n");
  std::fflush(stdout);
}

// A curved valley no axis follows: where the polish hands over to BOBYQA above 10 arguments.
double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  return sum;
}

// Smooth, of condition 1e6, its minimum off the centre: a run's polish does most of the work.
double Ellipsoid(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - 1.0;
    sum += std::pow(1e6, static_cast<double>(i) / static_cast<double>(x.size() - 1)) * d * d;
  }
  return sum;
}

// The same run through the batch hook on `f` itself: its rounds as the share of `threads`
// workers they could keep busy at best (evaluations / (threads x rounds of `threads`)), and
// the points evaluated alone. Neither depends on the machine.
void RoundWidths(Objective f, int n, const Row& row, long long budget, int threads) {
  long long slots = 0, single = 0;
  const std::vector<tovsearch::Bound> box(static_cast<unsigned>(n), tovsearch::Bound{-5.12, 5.12});
  const tovsearch::Result r = tovsearch::MinimizeBatch(
      [&](std::span<const double* const> points, int size, std::span<double> values) {
        const auto count = static_cast<long long>(points.size());
        slots += threads * ((count + threads - 1) / threads);
        if (count == 1) ++single;
        for (std::size_t i = 0; i < points.size(); ++i) {
          values[i] = f(std::span<const double>(points[i], static_cast<unsigned>(size)));
        }
      },
      box, OptionsOf(row, budget, 1));
  std::printf("%-3d %-16s rounds: bound on %d workers %.2f, %lld points alone of %lld\n", n,
              row.name, threads, static_cast<double>(r.evaluations) / static_cast<double>(slots),
              single, r.evaluations);
}

// With 5,000 evaluations per argument and at least 3 arguments a run has strategy phases, and
// its polish is L-BFGS on forward differences, whose gradients are rounds of n + 1 points.
void QuasiNewton(double ms, int threads) {
  constexpr int kN = 5;
  constexpr long long kBudget = 5000 * kN;
  const struct {
    const char* name;
    Objective f;
  } functions[] = {{"ellipsoid", Ellipsoid}, {"Rastrigin", Rastrigin}};
  for (const auto& [name, f] : functions) {
    std::printf("Objective %.3g ms (busy-wait), budget %lld, %d threads, %s on [-5.12, 5.12]^%d\n",
                ms, kBudget, threads, name, kN);
    PrintHeader();
    for (const Row& row : {kRows[0], kRows[2]}) {
      EfficiencyRow(ms, f, kN, row, kBudget, threads, true);
    }
    for (const Row& row : {kRows[0], kRows[2]}) RoundWidths(f, kN, row, kBudget, threads);
    std::printf("\n");
  }
}

void OwnWork(const std::vector<int>& sizes, Objective f, const char* name, int rows) {
  std::printf("Own work per evaluation, %s, budget 20000, 1 thread (ns)\n", name);
  std::printf("%-4s %-16s %10s %8s\n", "n", "options", "ns/eval", "x plain");
  for (const int n : sizes) {
    tovsearch::Result r;
    const double plain = Run(f, n, kRows[kPlainRow], 20000, 1, r) / r.evaluations;
    for (int k = 0; k < rows; ++k) {
      const Row& row = kRows[k == rows - 1 ? kPlainRow : k];
      const double s = Run(f, n, row, 20000, 1, r) / r.evaluations;
      std::printf("%-4d %-16s %10.0f %8.1f\n", n, row.name, 1e9 * s, s / plain);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "gradient") {
    QuasiNewton(argc > 2 ? std::atof(argv[2]) : 1.0, argc > 3 ? std::atoi(argv[3]) : 8);
    return 0;
  }
  const double ms = argc > 1 ? std::atof(argv[1]) : 1.0;
  const long long budget = argc > 2 ? std::atoll(argv[2]) : 20000;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
  if (ms > 0) Efficiency(ms, budget, threads);
  std::vector<int> sizes;
  for (const char* p = argc > 4 ? argv[4] : "10,100,101"; *p != '\0';) {
    char* end = nullptr;
    sizes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    p = *end == ',' ? end + 1 : end;
  }
  OwnWork(sizes, Rastrigin, "Rastrigin", 6);
  std::printf("target: <= 10x plain at n = 10 and 100, no cliff between 100 and 101\n\n");
  OwnWork(sizes, Rosenbrock, "Rosenbrock, the defaults", 2);
  return 0;
}
