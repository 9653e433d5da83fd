// The budget: exact under threads, and f only ever sees points inside the box.
#include "tovsearch/minimize/budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "tovsearch/searcher/run_aborted.h"

namespace {

using tov_detail::Budget;
using tovsearch::Bound;

const std::vector<Bound> kBox{{-1.0, 1.0}, {2.0, 3.0}};

TEST(Budget, ThreadsEvaluatingAtOnceNeverOverrunIt) {
  constexpr long long kLimit = 125;  // not a multiple of the threads
  std::atomic<long long> calls{0};
  const Budget::Function f = [&](std::span<const double> x) {
    calls.fetch_add(1);
    std::this_thread::yield();  // widens the window between the check and the count
    return x[0];
  };
  Budget budget(f, nullptr, kBox, kLimit, 0.0, {});
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      const double x[2] = {0.5, 2.5};
      double value = 0.0;
      while (budget.TryEvaluate(x, &value)) {
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls.load(), kLimit);
  EXPECT_EQ(budget.evaluations(), kLimit);
  EXPECT_EQ(budget.remaining(), 0);
}

TEST(Budget, PointsJustOutsideTheBoxReachFOnItsBounds) {
  std::vector<std::vector<double>> seen;
  const Budget::Function f = [&](std::span<const double> x) {
    seen.emplace_back(x.begin(), x.end());
    return x[0] + x[1];
  };
  Budget budget(f, nullptr, kBox, 0, 0.0, {});
  const double below = std::nextafter(-1.0, -2.0);
  const double above = std::nextafter(3.0, 4.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> given{{below, above}, {0.25, 2.5}, {nan, 2.0}};
  double value = 0.0;
  for (const std::vector<double>& x : given) ASSERT_TRUE(budget.TryEvaluate(x.data(), &value));
  const std::vector<std::vector<double>> expected{{-1.0, 3.0}, {0.25, 2.5}, {-1.0, 2.0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(budget.best_x(), (std::vector<double>{-1.0, 2.0}));  // what f saw, not what was given
}

TEST(Budget, ABatchCutShortCountsOnlyWhatWasEvaluatedAndEndsTheRun) {
  const Budget::Function none;
  const Budget::BatchFunction batch = [](std::span<const double* const> points, int,
                                         std::span<double> values) {
    const std::size_t made = points.size() / 2;
    for (std::size_t i = 0; i < made; ++i) values[i] = points[i][0];
    return made;
  };
  Budget budget(none, &batch, kBox, 0, 0.0, {});
  const double a[2] = {0.5, 2.5}, b[2] = {-0.5, 2.5}, c[2] = {-0.9, 2.5}, d[2] = {0.0, 2.5};
  const double* points[4] = {a, b, c, d};
  double values[4] = {};
  EXPECT_THROW(Budget::CallBatch(points, 4, 2, values, &budget), tov_detail::RunAborted);
  EXPECT_EQ(budget.evaluations(), 2);
  EXPECT_EQ(budget.best_value(), -0.5);  // of the two evaluated, never the unevaluated -0.9
  EXPECT_EQ(budget.reason(), Budget::Reason::kStopped);
}

}  // namespace
