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
  const double h = kRelativeStep * std::max(std::abs(x), kLeastScaleOfWidth * (upper - lower));
  return x + h > upper ? -h : h;
}

bool DifferenceGradient(std::span<const double> x, double value, std::span<const double> lower,
                        std::span<const double> upper,
                        const std::function<bool(std::span<const double>, double&)>& f,
                        std::span<double> gradient) {
  std::vector<double> moved(x.begin(), x.end());
  std::fill(gradient.begin(), gradient.end(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    moved[i] = std::clamp(x[i] + DifferenceStep(x[i], lower[i], upper[i]), lower[i], upper[i]);
    const double h = moved[i] - x[i];  // the step as the doubles hold it
    double shifted = 0.0;
    if (!f(moved, shifted)) return false;
    if (h != 0.0) gradient[i] = (shifted - value) / h;
    moved[i] = x[i];
  }
  return true;
}

}  // namespace tov_detail
