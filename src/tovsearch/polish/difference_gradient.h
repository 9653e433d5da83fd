// Gradients of a function without derivatives, by forward differences inside a box: what lets
// a quasi-Newton method polish a black-box function.
#ifndef TOVSEARCH_POLISH_DIFFERENCE_GRADIENT_H_
#define TOVSEARCH_POLISH_DIFFERENCE_GRADIENT_H_

#include <cstddef>
#include <functional>
#include <span>

namespace tov_detail {

// Evaluates points[i] into values[i] from the first on, in order: how many it evaluated (fewer
// than given when no further evaluation may be made).
using PointBatch =
    std::function<std::size_t(std::span<const double* const> points, std::span<double> values)>;

// The step for coordinate i: about the square root of the doubles' precision times the
// coordinate's size (the usual balance of truncation against rounding), and near 0 that times a
// tenth of the box's width (scipy's floor of 1 on [-5, 5]); backwards where a forward step
// would leave the box.
double DifferenceStep(double x, double lower, double upper);

// The value of f at x and its forward differences, from one call of f with n + 1 points: x
// itself, then x moved along each coordinate alone, in coordinate order, inside [lower, upper]
// (one batch, so that the points can be evaluated at once). Sets `value` when f evaluated x,
// and `gradient`, whose components f did not reach are 0. True when f evaluated every point.
bool DifferenceGradient(std::span<const double> x, std::span<const double> lower,
                        std::span<const double> upper, const PointBatch& f, double& value,
                        std::span<double> gradient);

}  // namespace tov_detail

#endif  // TOVSEARCH_POLISH_DIFFERENCE_GRADIENT_H_
