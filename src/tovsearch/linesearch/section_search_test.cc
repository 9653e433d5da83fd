// The line search in rounds on functions of one variable.
#include "tovsearch/linesearch/section_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using tov_detail::SectionResult;
using tov_detail::SectionSearch;

constexpr double kTol = 1e-5;  // the line search's own
constexpr double kEps = 1.0536712127723509e-08;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* name;
  std::function<double(double)> f;
  double lo, hi;
  int width;
  double expected;  // the minimiser
  double within;    // how near the result must be: the stopping rule's bracket
  int rounds;       // a parabola closes in at once; a straight line or an end takes longer
};

SectionResult Search(const Case& c, std::vector<int>* widths) {
  return SectionSearch(c.lo, c.hi, 0.0, c.f(0.0), c.width, kTol, kEps,
                       [&](std::span<const double> steps, std::span<double> values) {
                         if (widths != nullptr) widths->push_back(static_cast<int>(steps.size()));
                         for (std::size_t i = 0; i < steps.size(); ++i) {
                           EXPECT_GE(steps[i], c.lo);
                           EXPECT_LE(steps[i], c.hi);
                           values[i] = c.f(steps[i]);
                         }
                       });
}

TEST(SectionSearch, FindsTheMinimumWithinBrentsToleranceInRoundsOfTheWidthAsked) {
  const double bracket = 2.0 * (kTol / 3.0) + 1e-12;
  const std::vector<Case> cases = {
      {"parabola inside", [](double t) { return (t - 0.3) * (t - 0.3); }, -1, 1, 8, 0.3, bracket,
       2},
      {"parabola, two points", [](double t) { return (t - 0.3) * (t - 0.3); }, -1, 1, 2, 0.3,
       bracket, 6},
      {"cos on [0, 6]", [](double t) { return std::cos(t); }, 0, 6, 8, M_PI, 2 * bracket, 4},
      {"minimum at the lower end", [](double t) { return t; }, -1, 1, 4, -1, bracket, 11},
      {"minimum beyond the upper end", [](double t) { return (t - 3) * (t - 3); }, -0.5, 0.25, 8,
       0.25, bracket, 7},
      {"the start is the minimum", [](double t) { return t * t; }, -2, 1, 8, 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<int> widths;
    const SectionResult r = Search(c, &widths);
    EXPECT_NEAR(r.t, c.expected, c.within) << c.name;
    EXPECT_EQ(r.value, c.f(r.t)) << c.name;
    for (int w : widths) EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(r.calls, static_cast<int>(widths.size()) * c.width) << c.name;
    EXPECT_EQ(static_cast<int>(widths.size()), c.rounds) << c.name;
  }
}

TEST(SectionSearch, EndsAtOnceOnAnEmptyIntervalAndNeverTakesAValueThatIsNotANumber) {
  const SectionResult empty =
      SectionSearch(0.0, 0.0, 0.0, 1.0, 8, kTol, kEps,
                    [](std::span<const double>, std::span<double>) { ADD_FAILURE(); });
  EXPECT_EQ(empty.calls, 0);
  EXPECT_EQ(empty.t, 0.0);

  // Not a number left of 0.5, a parabola right of it: the search ends in the parabola's minimum.
  const Case holes{
      "holes", [](double t) { return t < 0.5 ? kNaN : (t - 0.7) * (t - 0.7); }, -1, 1, 8, 0.7, 1e-5,
      0};  // rounds not checked
  const SectionResult r = Search(holes, nullptr);
  EXPECT_FALSE(std::isnan(r.value));
  EXPECT_NEAR(r.t, 0.7, holes.within);
}

}  // namespace
