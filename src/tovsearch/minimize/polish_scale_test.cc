// The polish's choice of coordinates for log-scale arguments, and what it must keep: a run
// polished in x gives the same result on every thread count, lane count and through a batch.
#include "tovsearch/minimize/polish_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"

namespace {

using tovsearch::Bound;
using tovsearch::Options;
using tovsearch::Result;

// Polished in x, the quadratic in x is solved to rounding.
constexpr double kSolved = 1e-12;
// The fit of an exact quadratic recovers its minimum up to the least squares' rounding, on
// values of up to 1e4 over points spread across six decades.
constexpr double kFittedMinimum = 1e-6;

// The minimum at 1e-4 of [1e-6, 1] in every argument, quadratic in x or in log x.
double QuadraticInX(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += (v - 1e-4) / 1e-4 * ((v - 1e-4) / 1e-4);
  return sum / 100;
}

double QuadraticInLogX(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += (std::log10(v) + 4) * (std::log10(v) + 4);
  return sum;
}

// A rate smooth in log x beside arguments quadratic in x.
double LogThenX(std::span<const double> x) {
  return (std::log10(x[0]) + 2) * (std::log10(x[0]) + 2) + QuadraticInX(x.subspan(1));
}

TEST(PolishScale, TheFitTakesEachArgumentInTheCoordinatesTheFunctionIsQuadraticIn) {
  struct Case {
    const char* name;
    std::function<double(std::span<const double>)> f;
    int points;
    std::vector<char> inX;
  };
  // 3 arguments: 7 terms of the model, 3 spare points at least.
  const Case cases[] = {{"quadratic in x", QuadraticInX, 21, {1, 1, 1}},
                        {"quadratic in log x", QuadraticInLogX, 21, {}},
                        {"the first in log x, the others in x", LogThenX, 21, {0, 1, 1}},
                        {"too few points to tell", QuadraticInX, 9, {}}};
  const std::vector<char> logs = {1, 1, 1};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> z(std::log(1e-6), 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> points;
    std::vector<double> values;
    for (int i = 0; i < c.points; ++i) {
      points.push_back({z(random), z(random), z(random)});
      std::vector<double> x;
      for (double v : points.back()) x.push_back(std::exp(v));
      values.push_back(c.f(x));
    }
    EXPECT_EQ(tov_detail::FitInUserScale(points, values, logs), c.inX);
  }
}

TEST(PolishScale, TheFittedMinimumIsTheQuadraticsOwnAndNoneWhereACurvatureIsNotPositive) {
  const std::vector<double> lower(3, std::log(1e-6)), upper(3, 0.0);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> z(std::log(1e-6), 0.0);
  std::vector<std::vector<double>> points;
  std::vector<double> inX, concave;
  for (int i = 0; i < 21; ++i) {
    points.push_back({z(random), z(random), z(random)});
    std::vector<double> x;
    for (double v : points.back()) x.push_back(std::exp(v));
    inX.push_back(QuadraticInX(x));
    concave.push_back(QuadraticInX(x) - 2e6 * x[1] * x[1]);  // x₁² by 1e6 - 2e6
  }
  const std::vector<char> all = {1, 1, 1};
  const std::vector<double> at = tov_detail::FittedMinimum(points, inX, all, lower, upper);
  ASSERT_EQ(at.size(), 3u);
  for (double v : at) EXPECT_NEAR(std::exp(v), 1e-4, 1e-4 * kFittedMinimum);
  EXPECT_TRUE(tov_detail::FittedMinimum(points, concave, all, lower, upper).empty());
  // Too few points for the model and its spares.
  EXPECT_TRUE(tov_detail::FittedMinimum(std::span(points).first(9), std::span(inX).first(9), all,
                                        lower, upper)
                  .empty());
}

TEST(PolishScale, ARunPolishedInXGivesTheSameResultOnEveryThreadAndLaneCountAndThroughABatch) {
  const std::vector<Bound> box(3, Bound{1e-6, 1, false, true});
  const auto batch = [](std::span<const double* const> points, int n, std::span<double> values) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      values[i] = QuadraticInX(std::span<const double>(points[i], static_cast<unsigned>(n)));
    }
  };
  for (const int lanes : {1, 3}) {
    SCOPED_TRACE(std::to_string(lanes) + " lanes");
    Options o;
    o.seed = 4;
    o.max_evaluations = 1500;
    o.polish_lanes = lanes;
    const Result one = Minimize(QuadraticInX, box, o);
    EXPECT_LT(one.value, kSolved) << one.message;
    o.threads = 4;
    const Result four = Minimize(QuadraticInX, box, o);
    const Result batched = tovsearch::MinimizeBatch(batch, box, o);
    for (const Result* r : {&four, &batched}) {
      EXPECT_EQ(r->x, one.x);
      EXPECT_EQ(r->value, one.value);
      EXPECT_EQ(r->evaluations, one.evaluations);
      EXPECT_EQ(r->steps, one.steps);
    }
  }
}

}  // namespace
