// Gradients of a function without derivatives, by forward differences inside a box: what lets
// a quasi-Newton method polish a black-box function.
#ifndef TOVSEARCH_POLISH_DIFFERENCE_GRADIENT_H_
#define TOVSEARCH_POLISH_DIFFERENCE_GRADIENT_H_

#include <functional>
#include <span>

namespace tov_detail {

// The step for coordinate i: about the square root of the doubles' precision times the
// coordinate's size (the usual balance of truncation against rounding), and near 0 that times a
// tenth of the box's width (scipy's floor of 1 on [-5, 5]); backwards where a forward step
// would leave the box.
double DifferenceStep(double x, double lower, double upper);

// Sets `gradient` to the forward differences of f at x, whose value is `value`: one call of f
// per coordinate, each at x moved along that coordinate alone, inside [lower, upper]. f returns
// false when no further evaluation may be made; then the remaining components are 0 and so is
// the return value (true: every component was measured).
bool DifferenceGradient(std::span<const double> x, double value, std::span<const double> lower,
                        std::span<const double> upper,
                        const std::function<bool(std::span<const double>, double&)>& f,
                        std::span<double> gradient);

}  // namespace tov_detail

#endif  // TOVSEARCH_POLISH_DIFFERENCE_GRADIENT_H_
