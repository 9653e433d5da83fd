// FindMin alone on the one-dimensional test functions: time per call and evaluations per call.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/axis_minimiser.h"
#include "functions/test_functions.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_bench::AxisMinimiser;

struct Case {
  const char* name;
  FunPtr fun;
  double a;
  double b;
};

const Case kCases[] = {
    {"shifted_square", tov_functions::ShiftedSquare, -1.0, 1.0},
    {"cosine", tov_functions::Cosine, 0.0, 6.0},
    {"identity", tov_functions::Identity, 0.0, 1.0},
    {"constant", tov_functions::Constant5, 0.0, 1.0},
    {"square_beyond_b", tov_functions::ShiftedSquare, -0.25, 0.25},
};

// The tolerance the line search passes.
constexpr double kTol = 1e-5;

void BM_FindMin(benchmark::State& state, const Case& c) {
  // Built once outside the timed loop, so its construction isn't measured and one object serves
  // every iteration.
  AxisMinimiser line(c.fun);
  double x = 0.0;
  for (auto _ : state) {
    x = line.Minimise(c.a, c.b, kTol);
    // Keeps the compiler from discarding the result as unused.
    benchmark::DoNotOptimize(x);
  }
  // Divided by the iteration count, so m_calls has to be a total over the whole loop: 3000 calls
  // in 100 iterations give 30.
  state.counters["evals"] =
      benchmark::Counter(static_cast<double>(line.m_calls), benchmark::Counter::kAvgIterations);
  // The inverted rate is elapsed seconds over calls: 1000 calls in 2 us give 2e-9.
  state.counters["ns_per_eval"] = benchmark::Counter(
      static_cast<double>(line.m_calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x"] = x;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    // Registration must precede RunSpecifiedBenchmarks; the library copies the name, so the
    // temporary string may die here.
    benchmark::RegisterBenchmark((std::string("FindMin/") + c.name).c_str(), BM_FindMin, c);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
