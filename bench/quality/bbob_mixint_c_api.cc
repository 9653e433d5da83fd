// The mixed-integer BBOB instances and their run records for the Python peers
// (python/bench/bbob_mixint_peers.py, through ctypes), counted by the same BbobRun as the C++
// runner's (tovsearch_bbob --mixint).
#include <cstdio>
#include <span>
#include <string>

#include "bench/quality/bbob_mixint.h"
#include "bench/quality/bbob_run.h"

namespace {

struct MixintRun {
  MixintRun(const tov_bbob::MixintProblem& p, long long budget)
      : problem(p), run(p.inner(), budget) {}
  const tov_bbob::MixintProblem& problem;
  tov_bbob::BbobRun run;
};

}  // namespace

extern "C" {

// A new instance, or null for a function, dimension (a multiple of 5) or instance out of range.
void* mixint_new(int function, int dim, int instance) {
  try {
    return new tov_bbob::MixintProblem(function, dim, instance);
  } catch (...) {
    return nullptr;
  }
}

void mixint_free(void* problem) { delete static_cast<tov_bbob::MixintProblem*>(problem); }

// 2, 4, 8 or 16 for integer argument i, 0 for a continuous one.
int mixint_arity(const void* problem, int i) {
  return static_cast<const tov_bbob::MixintProblem*>(problem)->arity(i);
}

// A run of `budget` evaluations on `problem`, which must outlive it.
void* mixint_run_new(const void* problem, long long budget) {
  return new MixintRun(*static_cast<const tov_bbob::MixintProblem*>(problem), budget);
}

void mixint_run_free(void* run) { delete static_cast<MixintRun*>(run); }

// f at `count` points, one after the other in `x`, through the run's count; returns the
// evaluations left in the budget.
long long mixint_run_evaluate(void* run, const double* x, int count, double* values) {
  auto& r = *static_cast<MixintRun*>(run);
  const int dim = r.problem.dim();
  for (int i = 0; i < count; ++i) {
    const std::span<const double> point(x + static_cast<std::size_t>(i) * dim, dim);
    values[i] = r.run.Count(r.problem(point));
  }
  return r.run.budget() - r.run.evaluations();
}

// The run's CSV record (bbob_run.h) into `line` of `size` bytes; the record's length.
int mixint_run_record(const void* run, const char* method, double seconds, char* line, int size) {
  const std::string record = static_cast<const MixintRun*>(run)->run.CsvLine(method, seconds);
  std::snprintf(line, size, "%s", record.c_str());
  return static_cast<int>(record.size());
}

}  // extern "C"
