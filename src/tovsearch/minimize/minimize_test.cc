// Minimize: the one-call interface over the searcher.
#include "tovsearch/minimize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tovsearch/testing/checkpoint_files.h"
#include "tovsearch/testing/search_fixtures.h"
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
        return Rosenbrock(x);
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

TEST(Minimize, ThePolishLanesAndTheLineRoundsGiveTheSameResultForEveryWorkerCount) {
  // Budgets that cut a round of the lanes or of the line search part-way, and one that the
  // run's own end leaves unspent; each width on its own, both at once, and both chosen by the
  // run (8 after the first phase from 2,000 evaluations per argument on, else 1).
  struct Widths {
    int lanes, line;
  };
  for (const Widths w : {Widths{4, 1}, Widths{1, 4}, Widths{8, 8}, Widths{0, 0}}) {
    for (const long long budget : {57LL, 401LL, 3000LL, 4500LL}) {
      SCOPED_TRACE("lanes " + std::to_string(w.lanes) + ", line " + std::to_string(w.line) +
                   ", budget " + std::to_string(budget));
      std::atomic<long long> calls{0};
      const auto f = [&calls](std::span<const double> x) {
        calls.fetch_add(1);
        return SlowSphere(x) + Rosenbrock(x);
      };
      Options options;
      options.seed = 5;
      options.max_evaluations = budget;
      options.polish_lanes = w.lanes;
      options.line_points = w.line;
      const Result one = Minimize(f, kBox, options);
      EXPECT_EQ(one.evaluations, budget);
      EXPECT_EQ(calls.load(), budget);
      for (const int threads : {2, 8}) {
        options.threads = threads;
        const Result many = Minimize(f, kBox, options);
        EXPECT_EQ(many.x, one.x) << threads;
        EXPECT_EQ(many.value, one.value) << threads;
        EXPECT_EQ(many.evaluations, one.evaluations) << threads;
        EXPECT_EQ(many.steps, one.steps) << threads;
      }
      options.threads = 0;
      std::vector<std::size_t> sizes;
      const Result batched = tovsearch::MinimizeBatch(
          [&](std::span<const double* const> points, int n, std::span<double> values) {
            sizes.push_back(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
              values[i] = f(std::span<const double>(points[i], static_cast<unsigned>(n)));
            }
          },
          kBox, options);
      EXPECT_EQ(batched.x, one.x);
      EXPECT_EQ(batched.value, one.value);
      EXPECT_EQ(batched.evaluations, one.evaluations);
      // The rounds reach the batch function whole, once the run gets as far as a polish.
      const int chosen = budget >= 4000 ? 8 : 1;
      const std::size_t widest =
          static_cast<std::size_t>(w.lanes == 0 ? chosen : std::max(w.lanes, w.line));
      if (budget > 57) {
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), widest), sizes.end());
      }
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

TEST(Minimize, AStopOrAnExceptionAmidTheRoundsEndsTheRunWithWhatWasEvaluated) {
  // Late enough that most of the run is in the polish's lanes and the line's rounds.
  for (const int threads : {0, 8}) {
    for (const bool throws : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (throws ? " threads, exception" : " threads, stop"));
      std::stop_source source;
      std::mutex mutex;
      double best = std::numeric_limits<double>::infinity();
      long long calls = 0;
      const auto f = [&](std::span<const double> x) {
        const double v = Rosenbrock(x) + SlowSphere(x);
        std::lock_guard<std::mutex> lock(mutex);
        best = std::min(best, v);
        if (++calls == 600) {
          if (throws) throw std::runtime_error("model diverged");
          source.request_stop();
        }
        return v;
      };
      Options options;
      options.seed = 4;
      options.threads = threads;
      options.polish_lanes = 4;
      options.line_points = 4;
      options.stop = source.get_token();
      if (throws) {
        EXPECT_THROW(Minimize(f, kBox, options), std::runtime_error);
        continue;
      }
      const Result r = Minimize(f, kBox, options);
      EXPECT_EQ(r.end_state, EndState::Stopped);
      EXPECT_EQ(r.value, best);
      EXPECT_EQ(r.evaluations, calls);
    }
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
            // Slow beside the throw's unwinding to the pool, which takes microseconds: the
            // other threads start no evaluation meanwhile, only those in flight finish.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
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
      {{{0, 1}},
       with([](Options& o) { o.polish_lanes = -1; }),
       "polish_lanes -1: need 0 (chosen by the run) or 1 to 64"},
      {{{0, 1}}, with([](Options& o) { o.polish_lanes = 65; }), "polish_lanes 65"},
      {{{0, 1}},
       with([](Options& o) { o.line_points = -1; }),
       "line_points -1: need 0 (chosen by the run) or 1 to 64"},
      {{{0, 1}}, with([](Options& o) { o.line_points = 65; }), "line_points 65"},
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
    int restarts;
    long long budget;  // one large enough makes the second phase an evolution strategy's
    const char* message;
  };
  const Case cases[] = {
      {false, 0.0, 0, 0, "every search window shrank below its resolution"},
      {false, 1e-3, 0, 0,
       "the search stopped improving: its last step gained at most 0.001 * (1 + |best|)"},
      {true, 1e-3, 0, 0,
       "the polish converged: its last steps moved the point by a relative 1e-8 or less"},
      {true, 1e-3, 1, 100000,
       "the evolution strategy converged: its steps or its values became too small to matter"},
  };
  for (const Case& c : cases) {
    Options o;
    o.seed = 5;
    o.restarts = c.restarts;
    o.max_evaluations = c.budget;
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

// Checkpoints of a Minimize run: what a resume refuses, what it takes up, and the target file.

using tov_testing::ReadFile;
using tov_testing::Resigned;
using tov_testing::TempFile;
using tov_testing::WithWord;
using tov_testing::WriteText;

// A run to save and resume: restarts, polish and a budget, so that the run's record matters.
Options Saved() {
  Options o;
  o.seed = 17;
  o.points = 10;
  o.max_evaluations = 1000;  // 16 steps over 5 search phases
  o.problem_id = "rosenbrock";
  return o;
}

struct Stopped {};  // a kill, as the run sees it: it ends at this step

// The checkpoint of Saved() killed after `step` steps, in `file`.
void SaveKilledAt(int step, const std::string& file, Options options = Saved()) {
  options.checkpoint_file = file;
  options.checkpoint_every_seconds = 0;
  options.progress = [step](const tovsearch::Progress& p) {
    if (p.steps == step) throw Stopped{};
    return true;
  };
  EXPECT_THROW(Minimize(Rosenbrock, kBox, options), Stopped);
}

// What Minimize says refusing `options` before it evaluates anything: the text of the `E` it
// throws; a run that is accepted, or evaluates first, fails the test.
template <typename E>
std::string Refusal(const std::vector<Bound>& box, const Options& options) {
  int calls = 0;
  std::string refusal;
  try {
    Minimize(
        [&calls](std::span<const double> x) {
          ++calls;
          return Rosenbrock(x);
        },
        box, options);
    ADD_FAILURE() << "accepted";
  } catch (const E& e) {
    refusal = e.what();
  }
  EXPECT_EQ(calls, 0);
  return refusal;
}

void ExpectSameRun(const Result& resumed, const Result& whole) {
  EXPECT_EQ(resumed.x, whole.x);
  EXPECT_EQ(resumed.value, whole.value);
  EXPECT_EQ(resumed.evaluations, whole.evaluations);
  EXPECT_EQ(resumed.steps, whole.steps);
  EXPECT_EQ(resumed.restarts, whole.restarts);
  EXPECT_EQ(resumed.end_state, whole.end_state);
  EXPECT_EQ(resumed.seed, whole.seed);
}

TEST(MinimizeCheckpoint, AResumeOfAnotherRunIsRefusedNamingWhatDiffersBeforeAnyEvaluation) {
  TempFile file("run.ckpt");
  SaveKilledAt(4, file.path());
  struct Case {
    const char* name;
    std::vector<Bound> box;
    std::function<void(Options&)> change;
    const char* message;
  };
  const auto same = [](Options&) {};
  const std::vector<Case> cases = {
      {"problem", kBox, [](Options& o) { o.problem_id = "sphere"; },
       "was saved for the problem 'rosenbrock', not 'sphere': another problem"},
      {"no problem", kBox, [](Options& o) { o.problem_id.clear(); },
       "for the problem 'rosenbrock', not ''"},
      {"bounds",
       {{-2.0, 2.0}, {-1.0, 4.0}},
       same,
       "was saved for bounds[1] = {-1, 3}, not {-1, 4}: another problem"},
      {"arguments", {{-2.0, 2.0}}, same, "holds 2 arguments, not 1"},
      {"seed", kBox, [](Options& o) { o.seed = 5; }, "was saved with seed 17, not 5"},
      {"points", kBox, [](Options& o) { o.points = 11; }, "with points 10, not 11: another run"},
      {"scenario", kBox, [](Options& o) { o.scenario = 1; }, "with scenario 2, not 1"},
      {"max_steps", kBox, [](Options& o) { o.max_steps = 50; }, "with max_steps 1000, not 50"},
      {"max_evaluations", kBox, [](Options& o) { o.max_evaluations = 700; },
       "with max_evaluations 1000, not 700"},
      {"restarts", kBox, [](Options& o) { o.restarts = 2; }, "with restarts -1, not 2"},
      {"polish", kBox, [](Options& o) { o.polish = false; }, "with polish true, not false"},
      {"polish_method", kBox,
       [](Options& o) { o.polish_method = tovsearch::PolishMethod::Subplex; },
       "with polish_method bobyqa, not subplex"},
      {"search_tolerance", kBox, [](Options& o) { o.search_tolerance = 0.01; },
       "with search_tolerance 0.001, not 0.01"},
      {"decrease", kBox, [](Options& o) { o.decrease = 0.9; }, "with decrease 0.95, not 0.9"},
      {"increase", kBox, [](Options& o) { o.increase = 2; }, "with increase 1.5, not 2"},
      {"polish_lanes", kBox, [](Options& o) { o.polish_lanes = 3; }, "with polish_lanes 0, not 3"},
      {"line_points", kBox, [](Options& o) { o.line_points = 8; }, "with line_points 0, not 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = Saved();
    options.resume_file = file.path();
    c.change(options);
    const std::string refusal = Refusal<std::invalid_argument>(c.box, options);
    EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
  }
  // Another objective under the same name: its value at the saved best point gives it away.
  Options options = Saved();
  options.resume_file = file.path();
  try {
    Minimize([](std::span<const double> x) { return Rosenbrock(x) + 1; }, kBox, options);
    ADD_FAILURE() << "another objective accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("at the saved best point, the checkpoint says"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(": another problem?"), std::string::npos);
  }
}

TEST(MinimizeCheckpoint, EveryFieldOfTheRunsRecordOutOfItsRangeIsRefusedNamingIt) {
  TempFile file("run.ckpt");
  SaveKilledAt(5, file.path());  // in the second search phase: every line has its fields
  const std::string good = ReadFile(file.path());
  struct Case {
    const char* key;
    int word;
    const char* to;
    const char* message;
  };
  // run-options: SEED POINTS SCENARIO MAXSTEPS MAXEVALS RESTARTS POLISH METHOD TOLERANCE
  // DECREASE INCREASE; run-phase: PHASE STEPSBEFORE EVALUATIONS SEEN SINCE REFERENCE;
  // run-restarts: SINCE HAS REFERENCE GAINAT.
  const Case cases[] = {
      {"run-problem", 1, "rosen%zzbrock", "a '%' without two hex digits"},
      {"run-options", 1, "0", "the run's seed is 0"},
      {"run-options", 2, "0", "points '0' out of range"},
      {"run-options", 3, "7", "scenario '7' out of range"},
      {"run-options", 4, "-1", "max_steps '-1' out of range"},
      {"run-options", 5, "-600", "max_evaluations '-600' out of range"},
      {"run-options", 6, "-2", "restarts '-2' out of range"},
      {"run-options", 7, "2", "polish '2' out of range"},
      {"run-options", 8, "simplex", "polish method is neither bobyqa nor subplex"},
      {"run-options", 9, "-0.5", "search_tolerance below 0"},
      {"run-options", 10, "nan", "decrease is not finite"},
      {"run-options", 11, "-1.5", "increase is not above 0"},
      {"run-phase", 1, "-1", "phase '-1' out of range"},
      {"run-phase", 1, "1e10", "phase '1e10' is not an integer"},
      {"run-phase", 2, "-4", "steps before the phase '-4' out of range"},
      {"run-phase", 2, "2147483647", "steps before the phase '2147483647' out of range"},
      {"run-phase", 3, "10", "evaluations '10' out of range"},      // fewer than the phase's own
      {"run-phase", 3, "1001", "evaluations '1001' out of range"},  // beyond the budget
      {"run-phase", 4, "-1", "the stall rule's steps '-1' out of range"},
      {"run-phase", 5, "-1", "the stall rule's steps without a gain '-1' out of range"},
      {"run-phase", 6, "nan", "the stall rule's value is not a number"},
      {"run-restarts", 1, "-1", "the restart rule's phases without a gain '-1' out of range"},
      {"run-restarts", 2, "2", "the restart rule's flag '2' out of range"},
      {"run-restarts", 3, "nan", "the restart rule's value is not a number"},
      {"run-restarts", 4, "-1", "the restart rule's evaluations at its gain '-1' out of range"},
      {"run-best", 1, "2", "the point flag '2' out of range"},
      {"run-best", 2, "nan", "the value is not a number"},
      {"run-best", 3, "1e300", "coordinate out of range"},
      {"run-kept", 4, "-1.5", "coordinate out of range"},
      {"run-kept", 2, "-1", "the kept point is better than the best point evaluated"},
      {"settings", 3, "1", "the search phase's settings are not those of the run's options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " word " + std::to_string(c.word) + " = " + c.to);
    WriteText(file.path(), Resigned(WithWord(good, c.key, c.word, c.to)));
    Options options = Saved();
    options.resume_file = file.path();
    const std::string refusal = Refusal<std::runtime_error>(kBox, options);
    EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(" line "), std::string::npos) << refusal;
  }
  // The same edit without signing it again is refused by the checksum.
  WriteText(file.path(), WithWord(good, "run-options", 5, "700"));
  Options options = Saved();
  options.resume_file = file.path();
  try {
    Minimize(Rosenbrock, kBox, options);
    ADD_FAILURE() << "an edited file accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the checksum does not match"), std::string::npos)
        << e.what();
  }
}

TEST(MinimizeCheckpoint, AFileSavedWithWiderRoundsKeepsTheirWidthsAndRefusesOthers) {
  TempFile file("rounds.ckpt");
  Options wide = Saved();
  wide.polish_lanes = 4;
  wide.line_points = 3;
  SaveKilledAt(1, file.path(), wide);
  const std::string text = ReadFile(file.path());
  EXPECT_NE(text.find("\nrun-rounds 4 3\n"), std::string::npos);
  for (const auto& [lanes, line, message] :
       {std::tuple{1, 3, "with polish_lanes 4, not 1"}, std::tuple{4, 1, "line_points 3, not 1"}}) {
    Options other = wide;
    other.resume_file = file.path();
    other.polish_lanes = lanes;
    other.line_points = line;
    const std::string refusal = Refusal<std::invalid_argument>(kBox, other);
    EXPECT_NE(refusal.find(message), std::string::npos) << refusal;
  }
  // Out of range, or both 1 (which the file never says), is a damaged file.
  for (const auto& [from, to, message] :
       {std::tuple{"run-rounds 4 3", "run-rounds 65 3", "polish_lanes '65' out of range"},
        std::tuple{"run-rounds 4 3", "run-rounds 4 65", "line_points '65' out of range"},
        std::tuple{"run-rounds 4 3", "run-rounds 1 1", "run-rounds with both widths 1"}}) {
    std::string edited = text;
    edited.replace(edited.find(from), std::string(from).size(), to);
    WriteText(file.path(), Resigned(edited));
    Options again = wide;
    again.resume_file = file.path();
    const std::string refusal = Refusal<std::runtime_error>(kBox, again);
    EXPECT_NE(refusal.find(message), std::string::npos) << refusal;
  }
}

TEST(MinimizeCheckpoint, AResumeOfARunWithoutABudgetEndsByTheRestartRuleAsTheRunNeverStopped) {
  // The rule counts the evaluations since its last gain: the resume must know when that was.
  Options options = Saved();
  options.max_evaluations = 0;
  const Result whole = Minimize(Rosenbrock, kBox, options);
  ASSERT_NE(whole.message.find("evaluations found nothing better"), std::string::npos)
      << whole.message;
  for (const int step : {2, 5, 9}) {
    SCOPED_TRACE(step);
    TempFile file("run.ckpt");
    SaveKilledAt(step, file.path(), options);
    Options resume = options;
    resume.resume_file = file.path();
    const Result resumed = Minimize(Rosenbrock, kBox, resume);
    ExpectSameRun(resumed, whole);
    EXPECT_EQ(resumed.message, whole.message);
  }
}

TEST(MinimizeCheckpoint, ARunKilledAtAnyProgressReportIncludingItsCoordinateScanResumesAsOne) {
  // 2,000 evaluations per argument: the third phase is the coordinate scan, which reports its
  // progress after each argument but saves nothing; a kill there resumes from the phase before.
  Options options = Saved();
  options.max_evaluations = 4000;
  int reports = 0;
  Options counted = options;
  counted.progress = [&reports](const tovsearch::Progress&) {
    ++reports;
    return true;
  };
  const Result whole = Minimize(Rosenbrock, kBox, counted);
  ASSERT_GE(whole.restarts, 3);  // past the scan
  for (int kill = 1; kill <= reports; ++kill) {
    SCOPED_TRACE(kill);
    TempFile file("run.ckpt");
    Options killed = options;
    killed.checkpoint_file = file.path();
    killed.checkpoint_every_seconds = 0;
    int seen = 0;
    killed.progress = [&seen, kill](const tovsearch::Progress&) {
      if (++seen == kill) throw Stopped{};
      return true;
    };
    EXPECT_THROW(Minimize(Rosenbrock, kBox, killed), Stopped);
    Options resume = options;
    resume.resume_file = file.path();
    ExpectSameRun(Minimize(Rosenbrock, kBox, resume), whole);
  }
}

TEST(MinimizeCheckpoint, AResumeWithoutASeedTakesTheSavedOneAndEndsAsTheRunNeverStopped) {
  TempFile file("run.ckpt");
  const Result whole = Minimize(Rosenbrock, kBox, Saved());
  SaveKilledAt(6, file.path());
  for (const unsigned seed : {0u, 17u}) {
    Options options = Saved();
    options.seed = seed;
    options.resume_file = file.path();
    const Result resumed = Minimize(Rosenbrock, kBox, options);
    ExpectSameRun(resumed, whole);
    EXPECT_EQ(resumed.seed, 17u);
  }
}

TEST(MinimizeCheckpoint, AFileOfFormatVersionTwoResumesToTheResultOfTheRunNeverStopped) {
  // Version 2 kept the stall rule's last two values and no restart rule: the last value is the
  // one a gain is measured from, and a budgeted run never needs the restart rule's memory.
  TempFile file("run.ckpt");
  const Result whole = Minimize(Rosenbrock, kBox, Saved());
  for (const int step : {1, 4, whole.steps - 1}) {
    SCOPED_TRACE("saved at step " + std::to_string(step));
    SaveKilledAt(step, file.path());
    std::string text = ReadFile(file.path());
    ASSERT_EQ(text.rfind("tovsearch-checkpoint 3\n", 0), 0u);
    text.replace(0, 22, "tovsearch-checkpoint 2");
    const std::size_t phase = text.find("\nrun-phase ") + 1;
    const std::size_t phaseEnd = text.find('\n', phase);
    const std::string reference =
        text.substr(text.rfind(' ', phaseEnd) + 1, phaseEnd - text.rfind(' ', phaseEnd) - 1);
    text = WithWord(text, "run-phase", 5, reference);
    const std::size_t restarts = text.find("run-restarts ");
    text.erase(restarts, text.find('\n', restarts) + 1 - restarts);
    WriteText(file.path(), Resigned(text));
    Options options = Saved();
    options.resume_file = file.path();
    ExpectSameRun(Minimize(Rosenbrock, kBox, options), whole);
  }
}

TEST(MinimizeCheckpoint, ARunShorterThanTheIntervalLeavesItsEndWhichResumesToItsResult) {
  // However the run ends, its last state is saved: a run that ended by itself resumes to its
  // result without another counted evaluation; a stopped one goes on to the result of the run
  // never stopped.
  struct Case {
    const char* name;
    std::function<void(Options&)> change;
  };
  const std::vector<Case> cases = {
      {"budget", [](Options&) {}},
      {"step limit", [](Options& o) { o.max_evaluations = 0, o.max_steps = 7; }},
      {"converged", [](Options& o) { o.max_evaluations = 0, o.restarts = 0; }},
      {"stopped at a step", [](Options&) {}},
      {"stopped within a step", [](Options&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file("run.ckpt");
    Options options = Saved();
    c.change(options);
    const Result whole = Minimize(Rosenbrock, kBox, options);
    Options saving = options;
    saving.checkpoint_file = file.path();
    saving.checkpoint_every_seconds = 1e9;
    std::stop_source source;
    const std::string name = c.name;
    int calls = 0;
    if (name == "stopped at a step") {
      saving.progress = [](const tovsearch::Progress& p) { return p.steps < 5; };
    } else if (name == "stopped within a step") {
      saving.stop = source.get_token();
    }
    const Result first = Minimize(
        [&](std::span<const double> x) {
          if (++calls == 97) source.request_stop();
          return Rosenbrock(x);
        },
        kBox, saving);
    const bool stopped = first.end_state == EndState::Stopped;
    EXPECT_EQ(stopped, name.rfind("stopped", 0) == 0);
    if (!stopped) {
      ExpectSameRun(first, whole);
    }
    Options again = options;
    again.resume_file = file.path();
    int resumedCalls = 0;
    const Result resumed = Minimize(
        [&](std::span<const double> x) {
          ++resumedCalls;
          return Rosenbrock(x);
        },
        kBox, again);
    ExpectSameRun(resumed, whole);
    // The check of the saved best point is the one evaluation a finished run makes.
    if (!stopped) {
      EXPECT_EQ(resumedCalls, 1);
    }
  }
}

TEST(MinimizeCheckpoint, AResumedSearcherSpendsOnlyWhatTheBudgetHasLeft) {
  // The saved searcher's own limit, raised far beyond the budget: the batch path, which only
  // the searcher's limit cuts, still ends at the budget.
  TempFile file("run.ckpt");
  SaveKilledAt(3, file.path());
  WriteText(file.path(), Resigned(WithWord(ReadFile(file.path()), "settings", 8, "100000000")));
  const std::string text = ReadFile(file.path());
  const std::size_t phase = text.find("\nrun-phase ");
  std::istringstream words(text.substr(phase + 11));
  long long phaseIndex = 0, stepsBefore = 0, saved = 0;
  words >> phaseIndex >> stepsBefore >> saved;
  Options options = Saved();
  options.resume_file = file.path();
  long long evaluated = 0;
  const Result r = tovsearch::MinimizeBatch(
      [&](std::span<const double* const> points, int n, std::span<double> values) {
        for (std::size_t i = 0; i < points.size(); ++i) {
          values[i] = Rosenbrock(std::span<const double>(points[i], static_cast<unsigned>(n)));
        }
        evaluated += static_cast<long long>(points.size());
      },
      kBox, options);
  EXPECT_EQ(r.evaluations, options.max_evaluations);
  // What the budget had left, and the check of the saved best point.
  EXPECT_EQ(evaluated, options.max_evaluations - saved + 1);
  ExpectSameRun(r, Minimize(Rosenbrock, kBox, Saved()));
}

TEST(MinimizeCheckpoint, AResumedRunOnThreadsNeverOverrunsItsBudget) {
  // A budget that is not a multiple of a step's points, threads evaluating at once, and the
  // saved searcher's own limit raised beyond the budget. One phase (no restarts), so that its
  // search is not the quick first phase of a run that restarts.
  Options options = Saved();
  options.max_evaluations = 125;
  options.restarts = 0;
  options.threads = 6;
  TempFile file("threads.ckpt");
  SaveKilledAt(3, file.path(), options);
  WriteText(file.path(), Resigned(WithWord(ReadFile(file.path()), "settings", 8, "100000000")));
  options.resume_file = file.path();
  std::atomic<long long> calls{0};
  const Result r = Minimize(
      [&](std::span<const double> x) {
        calls.fetch_add(1);
        return Rosenbrock(x);
      },
      kBox, options);
  EXPECT_EQ(r.evaluations, 125);
  EXPECT_LE(calls.load(), 125);
}

struct Target {
  const char* name;
  std::string path;
};

TEST(MinimizeCheckpoint,
     ATargetThatIsNotARegularFileOrCannotBeWrittenIsRefusedBeforeAnyEvaluation) {
  TempFile fifo("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Target targets[] = {
      {"device", "/dev/null"},
      {"fifo", fifo.path()},
      {"directory", "/tmp"},
      {"missing directory", "/tmp/tovsearch-no-such-directory/run.ckpt"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    Options options = Saved();
    options.checkpoint_file = t.path;
    const std::string refusal = Refusal<std::runtime_error>(kBox, options);
    EXPECT_NE(refusal.find("checkpoint_file '" + t.path + "'"), std::string::npos) << refusal;
  }
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(MinimizeCheckpoint, ASymbolicLinkStaysALinkAndTheFileItNamesGetsTheCheckpoint) {
  TempFile target("real.ckpt");
  const std::string link = target.path() + ".link";
  ASSERT_EQ(symlink("real.ckpt", link.c_str()), 0);  // relative, as users make them
  Options options = Saved();
  options.checkpoint_file = link;
  const Result whole = Minimize(Rosenbrock, kBox, options);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  Options again = Saved();
  again.resume_file = target.path();
  ExpectSameRun(Minimize(Rosenbrock, kBox, again), whole);
  std::remove(link.c_str());
}

TEST(MinimizeCheckpoint, TheCheckpointIsCreatedWithTheModeTheUmaskLeaves) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    TempFile file("run.ckpt");
    const mode_t before = umask(mask);
    Options options = Saved();
    options.max_evaluations = 100;
    options.checkpoint_file = file.path();
    Minimize(Rosenbrock, kBox, options);
    umask(before);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

TEST(MinimizeCheckpoint, ASaveThatFailsMidRunKeepsTheRunAndItsResult) {
  TempFile file("run.ckpt");
  const std::string directory = file.path().substr(0, file.path().rfind('/'));
  const Result whole = Minimize(Rosenbrock, kBox, Saved());
  Options options = Saved();
  options.checkpoint_file = file.path();
  options.checkpoint_every_seconds = 0;
  options.progress = [&](const tovsearch::Progress& p) {
    if (p.steps == 3) std::filesystem::remove_all(directory);
    return true;
  };
  const Result r = Minimize(Rosenbrock, kBox, options);
  ExpectSameRun(r, whole);
  EXPECT_EQ(r.checkpoint_error, ENOENT);
  EXPECT_NE(r.message.find("; the checkpoint could not be saved: cannot create a file beside '" +
                           file.path() + "': "),
            std::string::npos)
      << r.message;
}

TEST(MinimizeCheckpoint, TheTemporaryFilesAKilledSaveLeftAreRemovedAtTheNextSave) {
  TempFile file("run.ckpt");
  const std::string stale = file.path() + ".tmp.Ab3xZ9";
  const std::vector<std::string> kept = {file.path() + ".tmp.old", file.path() + ".tmp.Ab3xZ9x",
                                         file.path() + "2.tmp.Ab3xZ9"};
  for (const std::string& f : kept) WriteText(f, "not ours");
  WriteText(stale, "half a checkpoint");
  Options options = Saved();
  options.max_evaluations = 100;
  options.checkpoint_file = file.path();
  Minimize(Rosenbrock, kBox, options);
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string& f : kept) {
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
    std::remove(f.c_str());
  }
}

}  // namespace
