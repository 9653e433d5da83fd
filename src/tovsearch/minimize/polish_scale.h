// Which coordinates the polish moves a log-scale argument in. The search moves log(x); a
// function smooth in log x is close to a quadratic there, one smooth in x (a polynomial of a
// rate, say) is not, and BOBYQA needs many more evaluations where its quadratic models fit
// poorly (on Σ ((xᵢ − 1e-4)/1e-4)² over [1e-6, 1]ⁿ, 3 and 5 arguments: 133 and 232 evaluations
// to 1e-6 polished in log x, 96 and 93 in x; docs/quality.md). The last step's points tell
// which suits each argument: separable quadratics are fitted to their values, each log-scale
// coordinate taken in x or in log x, and the polish moves an argument in x where the closest
// such fit takes it so and is far closer than the fit in log x alone.
#ifndef TOVSEARCH_MINIMIZE_POLISH_SCALE_H_
#define TOVSEARCH_MINIMIZE_POLISH_SCALE_H_

#include <span>
#include <vector>

#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/searcher/searcher.h"

namespace tov_detail {

// Per searched coordinate: 1 where the polish moves x itself (a log-scale argument, when the
// fit in x is the closer one), else 0; empty when every coordinate is polished as searched.
std::vector<char> PolishInUserScale(const CTovSearcher& searcher, const ArgumentKinds& kinds);

// The choice on its own: `points` (search coordinates) and their values; `logs` marks the
// coordinates searched as log x. Per coordinate, 1 where a separable quadratic fitted to the
// values takes it as x; empty where that fit is not much closer than the one in the search's
// coordinates alone, or the points are too few to tell, or the coordinates too many to fit.
std::vector<char> FitInUserScale(std::span<const std::vector<double>> points,
                                 std::span<const double> values, std::span<const char> logs);

// Where the polish of a run with a choice of scale (`inX` from PolishInUserScale, not empty)
// tries first: the minimum of the separable quadratic fitted to the last step's points in those
// coordinates, in search coordinates held in [lower, upper]; empty where a coordinate's fitted
// curvature is not positive. On a function that is such a quadratic it is the minimum itself.
std::vector<double> PolishFittedStart(const CTovSearcher& searcher, std::span<const char> inX,
                                      std::span<const double> lower, std::span<const double> upper);

// The same for `points` (search coordinates) and their values; also empty where the points are
// too few for the fit.
std::vector<double> FittedMinimum(std::span<const std::vector<double>> points,
                                  std::span<const double> values, std::span<const char> inX,
                                  std::span<const double> lower, std::span<const double> upper);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_POLISH_SCALE_H_
