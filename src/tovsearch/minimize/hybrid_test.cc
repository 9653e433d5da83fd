// The hybrid behind Minimize: search phases, the polish and the restarts.
#include "tovsearch/minimize/hybrid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/log/number_text.h"
#include "tovsearch/minimize.h"
#include "tovsearch/minimize/restart_rule.h"
#include "tovsearch/minimize/stop_rule.h"
#include "tovsearch/tovsearch.h"

namespace {

using tovsearch::Bound;
using tovsearch::EndState;
using tovsearch::Minimize;
using tovsearch::Options;
using tovsearch::Result;

// BOBYQA on a smooth function gets this close: its tolerance on the point is 1e-8 relative.
constexpr double kPolished = 1e-10;

double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    sum += 100 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]) + (1 - x[i]) * (1 - x[i]);
  }
  return sum;
}

double Rastrigin(std::span<const double> x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (double v : x) {
    const double y = v - 0.7;  // off the box centre
    sum += y * y - 10.0 * std::cos(2.0 * M_PI * y);
  }
  return sum;
}

TEST(Hybrid, ARunThatCanAffordItFirstSearchesLocallyFromTheCentre) {
  // A sphere off the centre: the probe's 10 (n + 1) evaluations from the centre reach its
  // minimum before the first search has drawn its points.
  constexpr int kArguments = 4;
  constexpr long long kProbe = 10 * (kArguments + 1);
  const std::vector<Bound> box(kArguments, Bound{-5.0, 5.0});
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::vector<double>> seen;
    std::mutex seenMutex;
    Options options;
    options.seed = 2;
    options.threads = threads;
    options.max_evaluations = 2000 * kArguments;
    const Result r = Minimize(
        [&](std::span<const double> x) {
          const std::lock_guard<std::mutex> lock(seenMutex);
          seen.emplace_back(x.begin(), x.end());
          double sum = 0.0;
          for (const double v : x) sum += (v - 1.5) * (v - 1.5);
          return sum;
        },
        box, options);
    ASSERT_GE(seen.size(), static_cast<std::size_t>(kProbe));
    EXPECT_EQ(seen.front(), std::vector<double>(kArguments, 0.0));
    double probeBest = 1e300;
    for (std::size_t i = 0; i < kProbe; ++i) {
      double sum = 0.0;
      for (const double v : seen[i]) sum += (v - 1.5) * (v - 1.5);
      probeBest = std::min(probeBest, sum);
    }
    EXPECT_LT(probeBest, kPolished);
    EXPECT_LT(r.value, kPolished);
  }
  // Restarts of their own (no budget to afford it): the first search starts at once.
  Options fixed;
  fixed.seed = 2;
  fixed.restarts = 1;
  long long calls = 0;
  double afterTwenty = 0.0;
  Minimize(
      [&](std::span<const double> x) {
        double sum = 0.0;
        for (const double v : x) sum += (v - 1.5) * (v - 1.5);
        if (++calls == 20) afterTwenty = sum;
        return sum;
      },
      box, fixed);
  EXPECT_GT(afterTwenty, 1e-3);  // a search's 20th initial point, far from the minimum
}

TEST(Hybrid, ItsThirdPhaseScansTheCoordinatesAndSolvesASeparableFunctionOfManyBasins) {
  // 10^8 basins in 8 arguments: restarts alone rarely land in the global one.
  const std::vector<Bound> box(8, Bound{-5.12, 5.12});
  Options options;
  options.seed = 3;
  options.max_evaluations = 16000;  // 2,000 an argument: the run can afford the scan
  Result first;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    options.threads = threads;
    const Result r = Minimize(Rastrigin, box, options);
    EXPECT_LT(r.value, kPolished);
    EXPECT_GE(r.restarts, 2);
    if (threads == 1) {
      first = r;
      continue;
    }
    EXPECT_EQ(r.x, first.x);
    EXPECT_EQ(r.value, first.value);
    EXPECT_EQ(r.evaluations, first.evaluations);
  }
}

TEST(Hybrid, ThePolishTakesASmoothProblemToItsMinimum) {
  const std::vector<Bound> box(4, Bound{-2.0, 2.0});
  Options options;
  options.seed = 5;
  options.restarts = 0;  // one search and its polish
  const Result r = Minimize(Rosenbrock, box, options);
  EXPECT_LT(r.value, kPolished);
  EXPECT_EQ(r.end_state, EndState::Converged);
  EXPECT_EQ(r.restarts, 0);
  EXPECT_LT(r.evaluations, 3000);

  // Subplex for a function with a kink at its minimum.
  options.polish_method = tovsearch::PolishMethod::Subplex;
  const Result kink = Minimize(
      [](std::span<const double> x) {
        double sum = 0.0;
        for (double v : x) sum += std::fabs(v - 0.3);
        return sum;
      },
      box, options);
  EXPECT_LT(kink.value, 1e-6);
}

TEST(Hybrid, NoPointOutsideTheBoxIsEverEvaluated) {
  // The minimum is the lower corner, where the local methods press against the bounds.
  const std::vector<Bound> box{{0.5, 2.0}, {-3.0, -1.0}, {1e-3, 1.0}};
  for (const auto method : {tovsearch::PolishMethod::Bobyqa, tovsearch::PolishMethod::Subplex}) {
    std::atomic<int> outside{0};
    Options options;
    options.seed = 2;
    options.polish_method = method;
    options.max_evaluations = 2000;
    const Result r = Minimize(
        [&](std::span<const double> x) {
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i] < box[i].lower || x[i] > box[i].upper) outside.fetch_add(1);
          }
          return x[0] + 2.0 * x[1] + 3.0 * x[2] + 0.1 * x[0] * x[1];
        },
        box, options);
    EXPECT_EQ(outside.load(), 0);
    EXPECT_EQ(r.x, (std::vector<double>{0.5, -3.0, 1e-3})) << r.value;
  }
}

TEST(Hybrid, RestartsAreReproducibleAndTheSameOnEveryThreadCount) {
  const std::vector<Bound> box(5, Bound{-5.12, 5.12});
  // 30,000 evaluations are enough for strategy phases between the searches.
  for (const long long budget : {6000LL, 30000LL}) {
    SCOPED_TRACE(budget);
    Options options;
    options.seed = 8;
    options.max_evaluations = budget;
    const Result one = Minimize(Rastrigin, box, options);
    EXPECT_GT(one.restarts, 0);
    EXPECT_EQ(one.evaluations, budget);
    EXPECT_EQ(one.end_state, EndState::Budget);
    const Result again = Minimize(Rastrigin, box, options);
    EXPECT_EQ(again.x, one.x);
    options.threads = 8;
    const Result eight = Minimize(Rastrigin, box, options);
    EXPECT_EQ(eight.x, one.x);
    EXPECT_EQ(eight.value, one.value);
    EXPECT_EQ(eight.restarts, one.restarts);
    EXPECT_EQ(eight.steps, one.steps);
  }

  // Without a budget the restarts asked for are made.
  Options counted;
  counted.seed = 8;
  counted.restarts = 2;
  EXPECT_EQ(Minimize(Rastrigin, box, counted).restarts, 2);
}

// The ids of the process's threads, as the kernel lists them.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// Threads a sanitizer's runtime may start on its own during a run.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kRuntimeThreads = 1;
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif

TEST(Hybrid, ARunOfManyPhasesStartsItsThreadsOnce) {
  constexpr int kThreads = 8;
  constexpr int kManyPhases = 10;
  const std::vector<Bound> box(4, Bound{-5.12, 5.12});
  Options options;
  options.seed = 4;
  options.polish = false;  // phases end at their stall, so the budget holds many of them
  options.max_evaluations = 20000;
  options.threads = kThreads;
  const std::set<std::string> before = ThreadIds();
  std::set<std::string> started;  // every thread seen during the run that was not there before
  options.progress = [&](const tovsearch::Progress&) {
    for (const std::string& id : ThreadIds()) {
      if (before.count(id) == 0) started.insert(id);
    }
    return true;
  };
  // A few microseconds a call, so that every step is shared among the threads.
  const Result r = Minimize(
      [](std::span<const double> x) {
        volatile double sink = 0.0;
        for (int k = 0; k < 5000; ++k) sink = sink + 1e-12 * k;
        return Rastrigin(x);
      },
      box, options);
  EXPECT_GE(r.restarts, kManyPhases);
  EXPECT_GE(started.size(), 1u);  // the steps were shared
  EXPECT_LE(started.size(), static_cast<std::size_t>(kThreads - 1) + kRuntimeThreads);
}

TEST(Hybrid, SeveralRunsPolishAtOnceOnDifferentThreads) {
  const std::vector<Bound> box(3, Bound{-2.0, 2.0});
  std::vector<Result> results(6);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < results.size(); ++k) {
    threads.emplace_back([&, k] {
      Options options;
      options.seed = 3;
      options.max_evaluations = 1500;
      results[k] = Minimize(Rosenbrock, box, options);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Result& r : results) {
    EXPECT_EQ(r.x, results[0].x);
    EXPECT_EQ(r.evaluations, 1500);
  }
}

}  // namespace

namespace {

TEST(Hybrid, ABatchFunctionGivesTheSameRunAsOnePointAtATime) {
  const std::vector<Bound> box(3, Bound{-5.12, 5.12});
  for (const long long budget : {0LL, 45LL, 2500LL, 20000LL}) {
    Options options;
    options.seed = 13;
    options.max_evaluations = budget;
    const Result single = Minimize(Rastrigin, box, options);
    int calls = 0;
    const Result batched = tovsearch::MinimizeBatch(
        [&calls](std::span<const double* const> points, int n, std::span<double> values) {
          ++calls;
          for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_TRUE(std::isnan(values[i]));
            values[i] = Rastrigin(std::span<const double>(points[i], static_cast<unsigned>(n)));
          }
        },
        box, options);
    EXPECT_EQ(batched.x, single.x) << budget;
    EXPECT_EQ(batched.value, single.value);
    EXPECT_EQ(batched.evaluations, single.evaluations);
    EXPECT_EQ(batched.restarts, single.restarts);
    EXPECT_LT(calls, single.evaluations);  // a step's points come in one call
  }
}

}  // namespace

namespace {

struct Killed {};  // what a kill looks like from inside: the run ends at this step

TEST(Hybrid, ARunKilledAtAStepResumesToTheResultOfARunNeverStopped) {
  const std::vector<Bound> box(3, Bound{-5.12, 5.12});
  // A name of this process's own: builds of other trees may run this test at the same time.
  const std::string file =
      testing::TempDir() + "hybrid-resume." + std::to_string(getpid()) + ".ckpt";
  // Scenario 2 also with the polish in lanes and the line search in rounds, and with a budget
  // that gives the run strategy phases (its progress calls after each generation kill it there).
  for (const int variant : {1, 2, 3, 4}) {
    const int scenario = variant == 1 ? 1 : 2;
    Options options;
    options.seed = 17;
    options.scenario = scenario;
    options.max_evaluations = 2500;
    if (variant == 3) {  // its lanes spend the budget in fewer steps: a longer one
      options.polish_lanes = 6;
      options.line_points = 5;
      options.max_evaluations = 9000;
    }
    if (variant == 4) options.max_evaluations = 16000;
    const Result whole = Minimize(Rastrigin, box, options);
    // 0: never killed; the file holds the end of a run whose last phase was a strategy's.
    for (const int killAt :
         variant == 4 ? std::vector<int>{2, 9, 150, 400, 0} : std::vector<int>{1, 3, 9, 30}) {
      SCOPED_TRACE("variant " + std::to_string(variant) + ", killed at progress call " +
                   std::to_string(killAt));
      std::remove(file.c_str());
      Options first = options;
      first.checkpoint_file = file;
      first.checkpoint_every_seconds = 0;
      int calls = 0;  // a call after every step, and after every generation of a strategy
      first.progress = [killAt, &calls](const tovsearch::Progress&) {
        if (++calls == killAt) throw Killed{};
        return true;
      };
      if (killAt > 0) {
        EXPECT_THROW(Minimize(Rastrigin, box, first), Killed);
      } else {
        EXPECT_EQ(Minimize(Rastrigin, box, first).x, whole.x);
      }
      Options again = options;
      again.resume_file = file;
      again.threads = 4;  // any thread count resumes the same
      const Result resumed = Minimize(Rastrigin, box, again);
      EXPECT_EQ(resumed.x, whole.x);
      EXPECT_EQ(resumed.value, whole.value);
      EXPECT_EQ(resumed.evaluations, whole.evaluations);
      EXPECT_EQ(resumed.steps, whole.steps);
      EXPECT_EQ(resumed.restarts, whole.restarts);
      EXPECT_EQ(resumed.end_state, whole.end_state);
    }
  }
  // A searcher's own checkpoint is not a Minimize run, whatever the bounds (a run's file of
  // other bounds is another problem: minimize_test.cc).
  CTovSearcher plain;
  plain.AddArg(-1.0, 1.0);
  tovsearch::SaveCheckpoint(plain, file);
  Options bad;
  bad.resume_file = file;
  EXPECT_THROW(Minimize(Rastrigin, std::vector<Bound>{{-1.0, 1.0}}, bad), std::runtime_error);
  EXPECT_THROW(Minimize(Rastrigin, std::vector<Bound>{{-2.0, 1.0}}, bad), std::runtime_error);
  std::remove(file.c_str());
}

}  // namespace

namespace {

using tov_detail::RestartRule;

// f(centre) of the shifted sphere below, on [-5, 5]^n: every shift is off the centre.
double ShiftedSphere(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - 3.0 * std::sin(1.0 + static_cast<double>(i));
    sum += d * d;
  }
  return sum;
}

void ExpectSameResult(const Result& a, const Result& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.restarts, b.restarts);
  EXPECT_EQ(a.end_state, b.end_state);
  EXPECT_EQ(a.message, b.message);
}

TEST(Hybrid, WithoutABudgetTheRunRestartsUntilRestartsStopHelpingOnEveryThreadCount) {
  const std::vector<Bound> box(3, Bound{-5.12, 5.12});
  Options options;
  options.seed = 21;
  const Result one = Minimize(Rastrigin, box, options);
  // At least the patience's phases and evaluations after the last gain, and the end says why.
  EXPECT_EQ(one.end_state, EndState::Converged);
  int phases = 0;
  long long evaluations = 0;
  ASSERT_EQ(std::sscanf(one.message.c_str(), "%d restarts in a row and %lld evaluations", &phases,
                        &evaluations),
            2)
      << one.message;
  EXPECT_GE(phases, RestartRule::kLeastRestarts);
  EXPECT_LE(phases, one.restarts);
  EXPECT_GE(evaluations, RestartRule::EvaluationPatience(one.evaluations - evaluations));
  EXPECT_EQ(one.message, std::to_string(phases) + " restarts in a row and " +
                             std::to_string(evaluations) +
                             " evaluations found nothing better than " +
                             tov_detail::ShortestText(one.value) + ": more are unlikely to help");
  EXPECT_LT(one.value, 1e-9);  // the global minimum: the first restarts found only local ones
  options.threads = 4;
  ExpectSameResult(Minimize(Rastrigin, box, options), one);
  // In 2 arguments the run has strategy phases as well: the same on every thread count too.
  const std::vector<Bound> two(2, Bound{-5.12, 5.12});
  const Result twoOnFour = Minimize(Rastrigin, two, options);
  EXPECT_EQ(twoOnFour.end_state, EndState::Converged);
  options.threads = 1;
  ExpectSameResult(Minimize(Rastrigin, two, options), twoOnFour);
}

TEST(Hybrid, ATimeLimitOrABudgetLetsTheRestartsGoOnPastTheRule) {
  // A smooth function: the rule ends the run once its phases find the same minimum again for
  // long enough; a time limit counts as a budget, so the run goes on until it is stopped.
  const std::vector<Bound> box(2, Bound{-2.0, 2.0});
  Options options;
  options.seed = 4;
  const Result byRule = Minimize(Rosenbrock, box, options);
  EXPECT_EQ(byRule.end_state, EndState::Converged);
  EXPECT_GE(byRule.restarts, RestartRule::kLeastRestarts);
  EXPECT_LT(byRule.evaluations, RestartRule::kMostEvaluations);
  const int patience = byRule.restarts;
  options.max_seconds = 3600;
  long long calls = 0;
  constexpr long long kEnough = 120000;
  options.progress = [&calls](const tovsearch::Progress&) { return calls < kEnough; };
  const Result timed = Minimize(
      [&calls](std::span<const double> x) {
        ++calls;
        return Rosenbrock(x);
      },
      box, options);
  EXPECT_EQ(timed.end_state, EndState::Stopped);
  EXPECT_GT(timed.restarts, patience);
}

TEST(Hybrid, AboveAHundredArgumentsTheSearchLeavesTheCentreAndThePolishFinishesOnEveryThreadCount) {
  constexpr int kArguments = 101;
  constexpr double kReached = 1e-6;
  constexpr double kLeftTheCentre = 0.8;  // of f(centre): where the search alone gets
  const std::vector<Bound> box(kArguments, Bound{-5.0, 5.0});
  const std::vector<double> centre(kArguments, 0.0);
  Options options;
  options.seed = 2;
  options.max_evaluations = 30000;
  options.polish = false;
  const Result searched = Minimize(ShiftedSphere, box, options);
  EXPECT_GT(searched.steps, 2 * tov_detail::StallRule::Window(kArguments));
  EXPECT_LT(searched.value, kLeftTheCentre * ShiftedSphere(centre));
  options.polish = true;
  const Result polished = Minimize(ShiftedSphere, box, options);
  EXPECT_LT(polished.value, kReached);
  options.threads = 4;
  ExpectSameResult(Minimize(ShiftedSphere, box, options), polished);
}

TEST(Hybrid, AnUnbudgetedRunKilledAfterItsRestartsBeganResumesToTheResultOfARunNeverStopped) {
  // 3 arguments: every phase a search phase, whose steps the kills count.
  const std::vector<Bound> box(3, Bound{-5.12, 5.12});
  const std::string file =
      testing::TempDir() + "hybrid-restarts." + std::to_string(getpid()) + ".ckpt";
  Options options;
  options.seed = 9;
  const Result whole = Minimize(Rastrigin, box, options);
  Options first = options;
  first.restarts = 0;
  const int firstPhaseSteps = Minimize(Rastrigin, box, first).steps;
  ASSERT_GT(whole.steps, firstPhaseSteps + 20);
  for (const int killAt : {firstPhaseSteps + 1, firstPhaseSteps + 7, whole.steps - 1}) {
    SCOPED_TRACE("killed at step " + std::to_string(killAt));
    std::remove(file.c_str());
    Options killed = options;
    killed.checkpoint_file = file;
    killed.checkpoint_every_seconds = 0;
    killed.progress = [killAt](const tovsearch::Progress& p) {
      if (p.steps == killAt) throw Killed{};
      return true;
    };
    EXPECT_THROW(Minimize(Rastrigin, box, killed), Killed);
    Options again = options;
    again.resume_file = file;
    again.threads = 3;
    ExpectSameResult(Minimize(Rastrigin, box, again), whole);
  }
  std::remove(file.c_str());
}

}  // namespace
