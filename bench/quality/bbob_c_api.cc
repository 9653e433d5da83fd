// The BBOB instances for the Python peers (python/bench/bbob_peers.py, through ctypes): the
// peers evaluate exactly the functions the C++ runner does.
#include <cstring>
#include <span>

#include "bench/quality/bbob_problem.h"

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

}  // extern "C"
