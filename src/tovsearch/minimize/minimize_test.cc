// Minimize: the one-call interface over the searcher.
#include "tovsearch/minimize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/tovsearch.h"

namespace {

using tovsearch::Bound;
using tovsearch::EndState;
using tovsearch::Minimize;
using tovsearch::Options;
using tovsearch::Result;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Rosenbrock(std::span<const double> x) {
  return (1 - x[0]) * (1 - x[0]) + 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]);
}

// A few microseconds per call, so that steps are shared among threads.
double SlowSphere(std::span<const double> x) {
  volatile double sink = 0.0;
  for (int k = 0; k < 2000; ++k) sink = sink + 1e-12 * k;
  double sum = 0.0;
  for (double v : x) sum += (v - 0.3) * (v - 0.3);
  return sum;
}

const std::vector<Bound> kBox{{-2.0, 2.0}, {-1.0, 3.0}};

// The plain search: no polish, no restarts, no stall rule.
Options Plain() {
  Options o;
  o.polish = false;
  o.restarts = 0;
  o.search_tolerance = 0.0;
  return o;
}

TEST(Minimize, WithoutTheHybridGivesTheSearchersOwnResultForTheSameSeed) {
  const double shift = 0.5;  // a capture, which a plain FunPtr could not carry
  Options options = Plain();
  options.seed = 11;
  options.max_steps = 200;
  const Result r =
      Minimize([shift](std::span<const double> x) { return Rosenbrock(x) + shift; }, kBox, options);

  CTovSearcher s;
  s.AddArg(-2.0, 2.0);
  s.AddArg(-1.0, 3.0);
  s.m_fun = [](double* x, int) { return Rosenbrock(std::span<const double>(x, 2)) + 0.5; };
  s.m_maxPoints = 20;
  s.m_maxSteps = 200;
  s.m_scenario = 2;
  s.m_seed = 11;
  s.Find(nullptr);

  EXPECT_EQ(r.end_state, EndState::StepLimit);
  EXPECT_EQ(r.steps, 200);
  EXPECT_EQ(r.evaluations, s.m_calls);
  EXPECT_EQ(r.value, s.m_minFun);
  EXPECT_EQ(r.x, std::vector<double>(s.m_center.m_args, s.m_center.m_args + 2));
  EXPECT_EQ(r.seed, 11u);
  EXPECT_EQ(r.restarts, 0);
  EXPECT_EQ(r.threads, 1);
  EXPECT_STREQ(tovsearch::EndStateName(r.end_state), "step-limit");
}

TEST(Minimize, TheSameSeedGivesTheSameResultOnEveryThreadCount) {
  Options options = Plain();
  options.seed = 3;
  options.max_steps = 30;
  const Result one = Minimize(SlowSphere, kBox, options);
  for (const int threads : {2, 8, -1}) {
    options.threads = threads;
    const Result many = Minimize(SlowSphere, kBox, options);
    EXPECT_EQ(many.x, one.x) << threads;
    EXPECT_EQ(many.value, one.value);
    EXPECT_EQ(many.evaluations, one.evaluations);
    EXPECT_EQ(many.steps, one.steps);
  }
}

TEST(Minimize, TheBudgetIsExactInEveryPhaseAndForEveryThreadCount) {
  // Inside the initial points, a step, a line search, the polish, and the restarts.
  for (const long long budget : {7LL, 20LL, 57LL, 64LL, 150LL, 400LL, 3000LL}) {
    for (const int scenario : {1, 2}) {
      SCOPED_TRACE("budget " + std::to_string(budget) + ", scenario " + std::to_string(scenario));
      std::atomic<long long> calls{0};
      const auto f = [&calls](std::span<const double> x) {
        calls.fetch_add(1);
        return SlowSphere(x);
      };
      Options options;
      options.seed = 9;
      options.scenario = scenario;
      options.max_evaluations = budget;
      const Result sequential = Minimize(f, kBox, options);
      EXPECT_EQ(sequential.evaluations, budget);
      EXPECT_EQ(calls.load(), budget);
      EXPECT_EQ(sequential.end_state, EndState::Budget);
      EXPECT_EQ(sequential.x.size(), 2u);
      options.threads = 8;
      const Result threaded = Minimize(f, kBox, options);
      EXPECT_EQ(threaded.x, sequential.x);
      EXPECT_EQ(threaded.value, sequential.value);
      EXPECT_EQ(threaded.evaluations, budget);
    }
  }
}

TEST(Minimize, TheProgressCallbackSeesEveryStepAndCanStopTheRunAtOnce) {
  std::vector<int> steps;
  long long evaluationsAtStop = -1;
  Options options = Plain();
  options.seed = 4;
  options.progress = [&](const tovsearch::Progress& p) {
    steps.push_back(p.steps);
    EXPECT_EQ(p.x.size(), 2u);
    EXPECT_EQ(p.best_value, Rosenbrock(p.x));
    if (p.steps == 3) evaluationsAtStop = p.evaluations;
    return p.steps < 3;
  };
  const Result r = Minimize(Rosenbrock, kBox, options);
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.end_state, EndState::Stopped);
  EXPECT_EQ(r.evaluations, evaluationsAtStop);  // not one evaluation after the stop
  EXPECT_EQ(r.steps, 3);
}

TEST(Minimize, AStopMidStepKeepsTheBestPointEvaluated) {
  // The stop comes inside a step, whose best point the searcher never takes: Minimize must
  // still report the best value evaluated.
  for (const int threads : {0, 8}) {
    std::stop_source source;
    std::mutex mutex;
    double best = std::numeric_limits<double>::infinity();
    long long calls = 0;
    const auto f = [&](std::span<const double> x) {
      const double v = SlowSphere(x);
      std::lock_guard<std::mutex> lock(mutex);
      best = std::min(best, v);
      if (++calls == 20 + 5 * 20 + 7) source.request_stop();
      return v;
    };
    Options options = Plain();
    options.seed = 12;
    options.scenario = 1;
    options.threads = threads;
    options.stop = source.get_token();
    const Result r = Minimize(f, kBox, options);
    EXPECT_EQ(r.end_state, EndState::Stopped);
    EXPECT_EQ(r.value, best) << threads;
    EXPECT_EQ(SlowSphere(r.x), r.value);
    EXPECT_EQ(r.evaluations, calls);
  }
}

struct ObjectiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
  int code = 42;
};

TEST(Minimize, AnExceptionOfTheObjectiveIsRethrownUnchangedAfterTheRun) {
  for (const int threads : {0, 8}) {
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    Options options;
    options.seed = 2;
    options.threads = threads;
    try {
      Minimize(
          [&](std::span<const double> x) {
            EXPECT_FALSE(returned.load());
            if (calls.fetch_add(1) == 70) throw ObjectiveError("model diverged");
            return SlowSphere(x);
          },
          kBox, options);
      ADD_FAILURE() << "no exception";
    } catch (const ObjectiveError& e) {
      returned = true;
      EXPECT_STREQ(e.what(), "model diverged");
      EXPECT_EQ(e.code, 42);
    }
    EXPECT_LE(calls.load(), 71 + 8);  // at most the evaluations in flight finish
  }
}

TEST(Minimize, BadBoundsAndOptionsAreRefusedBeforeAnyEvaluation) {
  struct Case {
    std::vector<Bound> bounds;
    Options options;
    const char* message;
  };
  const auto with = [](auto change) {
    Options o;
    change(o);
    return o;
  };
  const std::vector<Case> cases = {
      {{}, {}, "no bounds"},
      {{{0, 1}, {kNaN, 1}}, {}, "bounds[1] = {nan, 1}: need finite lower < upper"},
      {{{0, std::numeric_limits<double>::infinity()}}, {}, "bounds[0] = {0, inf}"},
      {{{1, 1}}, {}, "bounds[0] = {1, 1}"},
      {{{0, 1}, {0, 1}, {2, -1}}, {}, "bounds[2] = {2, -1}"},
      {{{-DBL_MAX, DBL_MAX}}, {}, "bounds[0]"},
      {{{0, 1}}, with([](Options& o) { o.threads = -2; }), "threads -2"},
      {{{0, 1}}, with([](Options& o) { o.points = 0; }), "points 0"},
      {{{0, 1}}, with([](Options& o) { o.scenario = 3; }), "scenario 3"},
      {{{0, 1}}, with([](Options& o) { o.max_steps = -1; }), "max_steps -1"},
      {{{0, 1}}, with([](Options& o) { o.decrease = kNaN; }), "decrease nan"},
      {{{0, 1}}, with([](Options& o) { o.max_evaluations = -5; }), "max_evaluations -5"},
      {{{0, 1}}, with([](Options& o) { o.max_seconds = -1; }), "max_seconds -1"},
  };
  for (const Case& c : cases) {
    int calls = 0;
    try {
      Minimize(
          [&calls](std::span<const double>) {
            ++calls;
            return 0.0;
          },
          c.bounds, c.options);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(calls, 0) << c.message;
  }
}

TEST(Minimize, EndsAtTheTimeLimitOrWithoutANumber) {
  Options options = Plain();
  options.max_seconds = 0.05;
  options.max_steps = 1000000;
  const Result timed = Minimize(
      [](std::span<const double> x) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return x[0];
      },
      kBox, options);
  EXPECT_EQ(timed.end_state, EndState::TimeLimit);
  EXPECT_NE(timed.seed, 0u);  // drawn, and reported

  // Without a number, the run found nothing, whatever else ended it.
  for (const long long budget : {0LL, 300LL}) {
    Options o;
    o.max_evaluations = budget;
    const Result failed = Minimize([](std::span<const double>) { return kNaN; }, kBox, o);
    EXPECT_EQ(failed.end_state, EndState::ObjectiveFailed) << budget;
    EXPECT_TRUE(failed.x.empty());
    EXPECT_TRUE(std::isnan(failed.value));
    if (budget > 0) {
      EXPECT_EQ(failed.evaluations, budget);
    }
  }
}

TEST(Minimize, TheMessageSaysWhatEndedARunThatEndedByItself) {
  struct Case {
    bool polish;
    double tolerance;
    const char* message;
  };
  const Case cases[] = {
      {false, 0.0, "every search window shrank below its resolution"},
      {false, 1e-3,
       "the search stopped improving: its last step gained at most 0.001 * (1 + |best|)"},
      {true, 1e-3,
       "the polish converged: its last steps moved the point by a relative 1e-8 or less"},
  };
  for (const Case& c : cases) {
    Options o;
    o.seed = 5;
    o.restarts = 0;
    o.polish = c.polish;
    o.search_tolerance = c.tolerance;
    const Result r = Minimize(Rosenbrock, kBox, o);
    EXPECT_EQ(r.end_state, EndState::Converged);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(Minimize, FNeverSeesAPointOutsideTheBox) {
  // Boxes where a step's draw or a line search rounds across a bound: tiny, far from 0, and
  // ulps wide, with the minimum on a bound.
  const std::vector<std::vector<Bound>> boxes{
      {{1e-300, 3e-300}, {-1.0, 1.0}},
      {{1e10, 1e10 + 1.0}, {0.1, 0.1 + 1e-9}},
      {{1.0, std::nextafter(1.0, 2.0) + 4 * DBL_EPSILON}, {-7.25, 3.5}, {0.0, 1e-5}},
  };
  for (const std::vector<Bound>& box : boxes) {
    for (const int threads : {1, 4}) {
      std::atomic<int> outside{0};
      Options o;
      o.seed = 9;
      o.threads = threads;
      o.max_evaluations = 3000;
      const Result r = Minimize(
          [&](std::span<const double> x) {
            double sum = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) {
              if (!(x[i] >= box[i].lower && x[i] <= box[i].upper)) outside.fetch_add(1);
              sum += (x[i] - box[i].lower) / (box[i].upper - box[i].lower);
            }
            return sum;
          },
          box, o);
      EXPECT_EQ(outside.load(), 0) << box[0].lower << " threads " << threads;
      for (std::size_t i = 0; i < box.size(); ++i) {
        EXPECT_GE(r.x[i], box[i].lower);
        EXPECT_LE(r.x[i], box[i].upper);
      }
    }
  }
}

TEST(Minimize, ABatchFunctionThatStopsPartWayCountsOnlyWhatItEvaluated) {
  Options o = Plain();
  o.seed = 3;
  o.scenario = 1;  // every batch a step's points
  long long given = 0;
  long long evaluated = 0;
  int batches = 0;
  double best = kNaN;
  const Result r = tovsearch::MinimizeCountedBatch(
      [&](std::span<const double* const> points, int, std::span<double> values) {
        // The third batch stops after three points, as a pool shut down by a stop would.
        const std::size_t made = ++batches == 3 ? 3 : points.size();
        given += static_cast<long long>(points.size());
        for (std::size_t i = 0; i < made; ++i) {
          values[i] = Rosenbrock(std::span<const double>(points[i], 2));
          if (!(values[i] >= best)) best = values[i];
        }
        evaluated += static_cast<long long>(made);
        return made;
      },
      kBox, o);
  EXPECT_EQ(batches, 3);  // the cut step is not taken, and no step follows
  EXPECT_GT(given, evaluated);
  EXPECT_EQ(r.evaluations, evaluated);
  EXPECT_EQ(r.value, best);
  EXPECT_EQ(r.end_state, EndState::Stopped);
}

TEST(Minimize, EveryEndStateHasItsFixedName) {
  const std::pair<EndState, const char*> names[] = {
      {EndState::NotRun, "not-run"},          {EndState::Converged, "converged"},
      {EndState::StepLimit, "step-limit"},    {EndState::Budget, "budget"},
      {EndState::TimeLimit, "time-limit"},    {EndState::Stopped, "stopped"},
      {EndState::Interrupted, "interrupted"}, {EndState::ObjectiveFailed, "objective-failed"}};
  for (const auto& [state, name] : names) EXPECT_STREQ(tovsearch::EndStateName(state), name);
  EXPECT_EQ(Result{}.end_state, EndState::NotRun);
  EXPECT_EQ(Result{}.message, "not run");
}

}  // namespace
