// The floor of a random search: draw n coordinates, call the objective, keep the best. Nothing
// of the search itself (windows, steps, points, notifications) is in it, so what a searcher
// costs beyond this loop is what its own logic costs per evaluation.
#ifndef TOVSEARCH_BENCH_FLOOR_H_
#define TOVSEARCH_BENCH_FLOOR_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "tovsearch/tovsearch.h"

namespace tov_bench {

// The objective is read through a volatile pointer on every call so that it is never inlined
// into the loop, exactly as the searcher calls m_fun.
inline FunPtr volatile g_floorObjective = nullptr;

// A box for n arguments: centre and width per coordinate, a draw buffer and the best point.
struct FloorBox {
  FloorBox(int count, double lower, double upper)
      : n(count),
        centre(static_cast<std::size_t>(count), 0.5 * (lower + upper)),
        width(static_cast<std::size_t>(count), upper - lower),
        x(static_cast<std::size_t>(count), 0.0),
        bestX(static_cast<std::size_t>(count), 0.0) {}
  int n;
  std::vector<double> centre;
  std::vector<double> width;
  std::vector<double> x;
  std::vector<double> bestX;
  double best = 1.7e308;
};

// The floor as the library's own users would write it: one TovRand() per coordinate, the
// library's formula, one call through a function pointer, keep the best.
inline double FloorLoop(FloorBox& box, long evaluations) {
  const int n = box.n;
  double* x = box.x.data();
  const double* c = box.centre.data();
  const double* w = box.width.data();
  for (long k = 0; k < evaluations; ++k) {
    for (int j = 0; j < n; ++j) x[j] = (TovRand() / 32767.0 - 0.5) * w[j] + c[j];
    const FunPtr fun = g_floorObjective;
    const double v = fun(x, n);
    if (v <= box.best) {
      box.best = v;
      std::copy(x, x + n, box.bestX.data());
    }
  }
  return box.best;
}

// A stricter floor: the same generator and formula with the state in a register (no call and
// no thread-local access per draw). What is left is the arithmetic and the objective's call.
inline double StrictFloorLoop(FloorBox& box, long evaluations, std::uint32_t& state) {
  const int n = box.n;
  double* x = box.x.data();
  const double* c = box.centre.data();
  const double* w = box.width.data();
  std::uint32_t s = state;
  for (long k = 0; k < evaluations; ++k) {
    for (int j = 0; j < n; ++j) {
      s = s * 214013u + 2531011u;
      const int r = static_cast<int>((s >> 16) & 0x7FFFu);
      x[j] = (r / 32767.0 - 0.5) * w[j] + c[j];
    }
    const FunPtr fun = g_floorObjective;
    const double v = fun(x, n);
    if (v <= box.best) {
      box.best = v;
      std::copy(x, x + n, box.bestX.data());
    }
  }
  state = s;
  return box.best;
}

// The objective alone: `evaluations` calls on one fixed point, through the same pointer.
inline double ObjectiveLoop(FloorBox& box, long evaluations) {
  double sum = 0.0;
  for (long k = 0; k < evaluations; ++k) {
    const FunPtr fun = g_floorObjective;
    sum += fun(box.x.data(), box.n);
  }
  return sum;
}

// Nanoseconds per evaluation of `loop(box, chunk)`: the median of `trials` timings of about
// `trialMs` milliseconds each.
template <typename Loop>
double MedianNsPerEval(int n, double lower, double upper, Loop loop, int trials = 5,
                       double trialMs = 20.0) {
  using Clock = std::chrono::steady_clock;
  FloorBox box(n, lower, upper);
  const long chunk = std::max(1L, 200000L / std::max(1, n));
  loop(box, chunk);  // warm-up
  std::vector<double> results;
  for (int t = 0; t < trials; ++t) {
    long evals = 0;
    const auto start = Clock::now();
    double elapsedNs = 0.0;
    do {
      loop(box, chunk);
      evals += chunk;
      elapsedNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    } while (elapsedNs < trialMs * 1e6);
    results.push_back(elapsedNs / static_cast<double>(evals));
  }
  std::sort(results.begin(), results.end());
  return results[results.size() / 2];
}

}  // namespace tov_bench

#endif  // TOVSEARCH_BENCH_FLOOR_H_
