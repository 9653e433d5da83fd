// The BBOB instances and run records for the Python peers (python/bench/bbob_peers.py, through
// ctypes): the peers evaluate exactly the functions the C++ runner does, and their records come
// from the same counting.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "bench/quality/bbob_problem.h"
#include "bench/quality/bbob_run.h"

extern "C" {

// A new instance, or null for a function, dimension or instance out of range.
void* bbob_new(int function, int dim, int instance) {
  try {
    return new tov_bbob::BbobProblem(function, dim, instance);
  } catch (...) {
    return nullptr;
  }
}

void bbob_free(void* problem) { delete static_cast<tov_bbob::BbobProblem*>(problem); }

double bbob_fopt(const void* problem) {
  return static_cast<const tov_bbob::BbobProblem*>(problem)->fopt();
}

void bbob_xopt(const void* problem, double* x) {
  const auto& p = *static_cast<const tov_bbob::BbobProblem*>(problem);
  std::memcpy(x, p.xopt().data(), sizeof(double) * p.dim());
}

// f at `count` points, one after the other in `x` (count × dim values), into `values`.
void bbob_evaluate(const void* problem, const double* x, int count, double* values) {
  const auto& p = *static_cast<const tov_bbob::BbobProblem*>(problem);
  for (int i = 0; i < count; ++i) {
    values[i] = p(std::span<const double>(x + static_cast<std::size_t>(i) * p.dim(), p.dim()));
  }
}

// A run of `budget` evaluations on `problem`, which must outlive it.
void* bbob_run_new(const void* problem, long long budget) {
  return new tov_bbob::BbobRun(*static_cast<const tov_bbob::BbobProblem*>(problem), budget);
}

void bbob_run_free(void* run) { delete static_cast<tov_bbob::BbobRun*>(run); }

// f at `count` points through the run's count; returns the evaluations left in the budget.
long long bbob_run_evaluate(void* run, int dim, const double* x, int count, double* values) {
  auto& r = *static_cast<tov_bbob::BbobRun*>(run);
  for (int i = 0; i < count; ++i) {
    values[i] = r.Evaluate(std::span<const double>(x + static_cast<std::size_t>(i) * dim, dim));
  }
  return r.budget() - r.evaluations();
}

// The records' CSV header into `line` of `size` bytes; the header's length.
int bbob_run_header(char* line, int size) {
  const std::string header = tov_bbob::BbobRun::CsvHeader();
  std::snprintf(line, size, "%s", header.c_str());
  return static_cast<int>(header.size());
}

// The run's CSV record (bbob_run.h) into `line` of `size` bytes; the record's length.
int bbob_run_record(const void* run, const char* method, double seconds, char* line, int size) {
  const std::string record = static_cast<const tov_bbob::BbobRun*>(run)->CsvLine(method, seconds);
  std::snprintf(line, size, "%s", record.c_str());
  return static_cast<int>(record.size());
}

}  // extern "C"
