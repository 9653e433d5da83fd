// A line search in rounds: minimises a function of one variable on [lo, hi] from a point whose
// value is known, evaluating several points at once per round. Each round places points on both
// sides of the best point so far, evenly inside the bracket its neighbours make, and keeps the
// best of them; the bracket shrinks by about the round's width each time. Where the parabola
// through the best point and its neighbours has a minimum inside the bracket, the next round
// closes in on it (the bracket within twice its distance from the best point, one point on it),
// so a smooth function takes a few rounds. Used instead of Brent's method when the points of a
// round can be evaluated together.
#ifndef TOVSEARCH_LINESEARCH_SECTION_SEARCH_H_
#define TOVSEARCH_LINESEARCH_SECTION_SEARCH_H_

#include <functional>
#include <span>

namespace tov_detail {

struct SectionResult {
  double t;      // the best step found
  double value;  // its value (the known value when no round found better)
  int calls;     // evaluations made
};

// values[i] = f(steps[i]) for the round's steps, all at once.
using SectionRound = std::function<void(std::span<const double> steps, std::span<double> values)>;

// From `t0` in [lo, hi] with value `f0`, rounds of `width` points (at least 2) until the bracket
// around the best step is within 2 (eps |t| + tol / 3) on both sides, Brent's stopping rule. A
// value that is not a number never becomes the best; among equal values the first step found
// stays.
SectionResult SectionSearch(double lo, double hi, double t0, double f0, int width, double tol,
                            double eps, const SectionRound& round);

}  // namespace tov_detail

#endif  // TOVSEARCH_LINESEARCH_SECTION_SEARCH_H_
