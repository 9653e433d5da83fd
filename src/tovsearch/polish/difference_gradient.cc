/*
 * Lays the n + 1 points out as rows of one flat buffer, hands pointers to those rows to the batch
 * function in a single call, and turns the values that came back into slopes. DifferenceStep only
 * places the points; the division reads the step back from the stored coordinates.
 */
#include "tovsearch/polish/difference_gradient.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tov_detail {

namespace {

constexpr double kRelativeStep = 1.49e-8;  // ≈ sqrt(2^-52)
constexpr double kLeastScaleOfWidth = 0.1;

}  // namespace

double DifferenceStep(double x, double lower, double upper) {
  // On [-5, 5] the floor is 0.1 * 10 = 1, so x = 0 steps by 1.49e-8 and x = 4 by 5.96e-8.
  const double h = kRelativeStep * std::max(std::abs(x), kLeastScaleOfWidth * (upper - lower));
  return x + h > upper ? -h : h;
}

bool DifferenceGradient(std::span<const double> x, std::span<const double> lower,
                        std::span<const double> upper, const PointBatch& f, double& value,
                        std::span<double> gradient) {
  const std::size_t n = x.size();
  // Row 0 is x, row i + 1 is x moved along coordinate i.
  std::vector<double> rows((n + 1) * n);
  std::vector<const double*> points(n + 1);
  for (std::size_t r = 0; r <= n; ++r) {
    std::copy(x.begin(), x.end(), rows.begin() + static_cast<std::ptrdiff_t>(r * n));
    points[r] = rows.data() + r * n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    double& moved = rows[(i + 1) * n + i];
    moved = std::clamp(x[i] + DifferenceStep(x[i], lower[i], upper[i]), lower[i], upper[i]);
  }
  std::vector<double> values(n + 1, 0.0);
  const std::size_t made = std::min(f(points, values), n + 1);
  std::fill(gradient.begin(), gradient.end(), 0.0);
  if (made == 0) return false;
  value = values[0];
  // With made = 3, values 1 and 2 exist, so only components 0 and 1 are filled.
  for (std::size_t i = 0; i + 1 < made; ++i) {
    const double h = rows[(i + 1) * n + i] - x[i];  // the step as the doubles hold it
    // A coordinate whose bounds coincide cannot move, so its step is 0 and its slope stays 0.
    if (h != 0.0) gradient[i] = (values[i + 1] - value) / h;
  }
  return made == n + 1;
}

}  // namespace tov_detail
