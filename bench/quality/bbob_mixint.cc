#include "bench/quality/bbob_mixint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tov_bbob {
namespace {

constexpr int kArities[kMixintGroups] = {2, 4, 8, 16, 0};

// The suite's factors on f - f_opt, functions 1..24.
constexpr double kScales[kFunctions] = {1,    1e-3, 1e-1, 1e-1, 1,    1e-2, 1,    1e-2,
                                        1e-2, 1e-3, 1e-2, 1e-4, 1e-1, 1,    1e-1, 1,
                                        10,   1,    10,   1e-1, 1,    1,    10,   1e-1};

// The distance between neighbouring values of an argument with `arity` values.
double Step(int arity) { return 2.0 * kMixintInnerBound / (arity + 1); }

int Nearest(double x, int arity) {
  return static_cast<int>(std::clamp(std::round(x), 0.0, static_cast<double>(arity - 1)));
}

int CheckedDim(int dim) {
  if (dim < kMixintGroups || dim % kMixintGroups != 0) {
    throw std::invalid_argument("mixed-integer BBOB: dimension " + std::to_string(dim) +
                                " is not a multiple of 5");
  }
  return dim;
}

}  // namespace

MixintProblem::MixintProblem(int function, int dim, int instance)
    : inner_(function, CheckedDim(dim), instance), arity_(dim), best_(dim, 0) {
  const int group_size = dim / kMixintGroups;
  for (int i = 0; i < dim; ++i) {
    const int l = kArities[i / group_size];
    arity_[i] = l;
    if (l == 0) continue;
    // Value j stands for -4 + (j+1)·Step before the shift: the one nearest to x_opt (the end
    // value for an x_opt outside [-4, 4], as on the linear slope).
    const double x = inner_.xopt()[i];
    best_[i] = Nearest((x + kMixintInnerBound) / Step(l) - 1.0, l);
  }
}

void MixintProblem::Map(std::span<const double> x, std::span<double> point) const {
  for (int i = 0; i < dim(); ++i) {
    const int l = arity_[i];
    if (l == 0) {
      point[i] = x[i];
      continue;
    }
    // x_opt plus whole steps: exactly x_opt at the best value.
    point[i] = inner_.xopt()[i] + (Nearest(x[i], l) - best_[i]) * Step(l);
  }
}

double MixintProblem::operator()(std::span<const double> x) const {
  std::vector<double> point(dim());
  Map(x, point);
  return inner_.fopt() + scale() * (inner_(point) - inner_.fopt());
}

std::vector<double> MixintProblem::Optimum() const {
  std::vector<double> x = inner_.xopt();
  for (int i = 0; i < dim(); ++i) {
    if (arity_[i] != 0) x[i] = best_[i];
  }
  return x;
}

double MixintProblem::Scale(int function) { return kScales[function - 1]; }

}  // namespace tov_bbob
