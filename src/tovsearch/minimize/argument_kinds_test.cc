// Arguments of the three kinds through Minimize: what f sees, the all-integer grid and its end,
// the thread counts, the batch entry points and the checkpoint.
#include "tovsearch/minimize/argument_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/testing/search_fixtures.h"

namespace {

using tovsearch::Bound;
using tovsearch::EndState;
using tovsearch::Minimize;
using tovsearch::Options;
using tovsearch::Result;

// A random box of `n` arguments, each real, integer, log scale, both or fixed.
std::vector<Bound> RandomBox(std::mt19937& random, int n) {
  // The five kinds are equally likely, so a small box may come out entirely fixed; a caller has to
  // allow for that.
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Bound> box;
  for (int i = 0; i < n; ++i) {
    const double lower = -5 + 10 * unit(random);
    const double upper = lower + 0.3 + 12 * unit(random);
    switch (kind(random)) {
      case 0:
        box.push_back({lower, upper});
        break;
      case 1:
        // The width is at least 0.3 + 1 = 1.3, and a closed interval of length 1 or more contains
        // an integer.
        box.push_back({lower, upper + 1, true});  // at least one integer inside
        break;
      case 2:
        // The lower bound stays above 0, as a log scale requires, while the range covers roughly
        // six to seven decades.
        box.push_back({1e-6 * (1 + unit(random)), 1 + 10 * unit(random), false, true});
        break;
      case 3:
        // The lower bound lies between 0.5 and 3.5 and the upper one is at least 20, so there are
        // always many integers to search.
        box.push_back({0.5 + 3 * unit(random), 20 + 500 * unit(random), true, true});
        break;
      default:
        box.push_back({lower, lower});
    }
  }
  return box;
}

// What f must never see: a coordinate outside its bound, an integer's coordinate not integral,
// a fixed argument at another value. The first such sighting, in words; empty when none.
std::string Violation(const std::vector<Bound>& box, std::span<const double> x) {
  if (x.size() != box.size()) return "a point of " + std::to_string(x.size()) + " coordinates";
  for (std::size_t i = 0; i < box.size(); ++i) {
    const Bound& b = box[i];
    const std::string at = "x[" + std::to_string(i) + "] = " + std::to_string(x[i]);
    // Written as a negated range test so that a NaN, which fails both comparisons, is reported as
    // outside too.
    if (!(x[i] >= b.lower && x[i] <= b.upper)) return at + " outside its bound";
    if (b.integer && x[i] != std::floor(x[i])) return at + " not integral";
    if (b.lower == b.upper && x[i] != b.lower) return at + " not at its fixed value";
  }
  return {};
}

// A function with a minimum inside every box: its value depends on every argument.
double Bowl(std::span<const double> x) {
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The centres differ by argument (0.3, 0.6, 0.9 and so on), so handing f two unequal arguments
    // in exchanged places changes the value.
    const double d = x[i] - 0.3 * static_cast<double>(i + 1);
    sum += d * d + std::cos(3 * x[i]);
  }
  return sum;
}

// Each case draws six boxes from one generator, so a box depends on the draws before it. The
// objective checks the points while the run goes on; the returned point and value are checked
// afterwards.
TEST(ArgumentKinds, FNeverSeesAPointOutsideItsBoundsOrOfAnotherKind) {
  struct Case {
    unsigned seed;
    int n;
    int scenario;
    int threads;
    bool batch;
  };
  const Case cases[] = {{1, 1, 2, 1, false}, {2, 3, 2, 1, false}, {3, 5, 1, 4, false},
                        {4, 6, 0, 1, false}, {5, 4, 2, 4, false}, {6, 8, 2, 1, true},
                        {7, 2, 2, 1, true},  {8, 7, 2, 3, false}};
  for (const Case& c : cases) {
    std::mt19937 random(c.seed);
    for (int problem = 0; problem < 6; ++problem) {
      const std::vector<Bound> box = RandomBox(random, c.n);
      bool searched = false;
      for (const Bound& b : box) searched = searched || b.lower != b.upper;
      // Minimize refuses a box in which everything is fixed, so such a draw is passed over. With a
      // single argument this happens for about one box in five.
      if (!searched) continue;
      std::mutex mutex;
      std::string seen;
      const auto f = [&](std::span<const double> x) {
        const std::string v = Violation(box, x);
        if (!v.empty()) {
          // Several threads may call f at once. The lock is taken only on a violation, and the
          // first one is kept because later ones would overwrite the evidence.
          std::lock_guard<std::mutex> lock(mutex);
          if (seen.empty()) seen = v;
        }
        return Bowl(x);
      };
      Options o;
      // Gives every run its own seed while the cases stay reproducible: case seed 3, problem 4
      // runs with 304.
      o.seed = c.seed * 100 + static_cast<unsigned>(problem);
      o.scenario = c.scenario;
      o.threads = c.threads;
      // Every other problem with a budget large enough for evolution-strategy phases.
      const long long budget = problem % 2 == 0 ? 1500 : 5001LL * c.n;
      o.max_evaluations = budget;
      Result r;
      if (c.batch) {
        // The batch form receives one pointer per point, each to n values. Wrapping each in a span
        // lets the same checking objective serve both entry points.
        r = tovsearch::MinimizeBatch(
            [&](std::span<const double* const> points, int n, std::span<double> values) {
              for (std::size_t i = 0; i < points.size(); ++i) {
                values[i] = f(std::span<const double>(points[i], static_cast<std::size_t>(n)));
              }
            },
            box, o);
      } else {
        r = Minimize(f, box, o);
      }
      SCOPED_TRACE("case seed " + std::to_string(c.seed) + ", problem " + std::to_string(problem));
      EXPECT_EQ(seen, "");
      EXPECT_EQ(Violation(box, r.x), "");
      // Exact equality is intended: the value must belong to the reported x itself, after rounding
      // and clamping, and not to the search coordinates it came from.
      EXPECT_EQ(r.value, Bowl(r.x));
      EXPECT_LE(r.evaluations, budget);
    }
  }
}

// A 3 × 4 grid whose minimum is at (2, 3); every point counted by the objective.
const std::vector<Bound> kGrid = {{-0.2, 2.5, true}, {1, 4, true}};

// Zero at (2, 3) and at least 1 at every other integer point, so the best point is unique and its
// value is exact.
double GridValue(std::span<const double> x) {
  return (x[0] - 2) * (x[0] - 2) + (x[1] - 3) * (x[1] - 3);
}

TEST(ArgumentKinds, AnAllIntegerRunEvaluatesEachPointOnceThenSaysTheGridIsDone) {
  for (const int threads : {1, 4}) {
    for (const bool batch : {false, true}) {
      std::mutex mutex;
      std::map<std::vector<double>, int> calls;
      const auto f = [&](std::span<const double> x) {
        // The map is shared by all threads, so the lock covers the insertion and the count.
        std::lock_guard<std::mutex> lock(mutex);
        ++calls[std::vector<double>(x.begin(), x.end())];
        return GridValue(x);
      };
      Options o;
      o.seed = 3;
      o.threads = threads;
      Result r;
      if (batch) {
        r = tovsearch::MinimizeBatch(
            [&](std::span<const double* const> points, int n, std::span<double> values) {
              for (std::size_t i = 0; i < points.size(); ++i) {
                values[i] = f(std::span<const double>(points[i], static_cast<std::size_t>(n)));
              }
            },
            kGrid, o);
      } else {
        r = Minimize(f, kGrid, o);
      }
      SCOPED_TRACE(std::to_string(threads) + " threads, batch " + std::to_string(batch));
      // The first bound holds 0, 1 and 2, the second 1 to 4, which makes 12 points. The map's size
      // shows that none was missed, the counts that none was repeated, and r.evaluations that the
      // run's own tally agrees.
      EXPECT_EQ(calls.size(), 12u);
      for (const auto& [x, count] : calls) EXPECT_EQ(count, 1) << x[0] << ", " << x[1];
      EXPECT_EQ(r.evaluations, 12);
      EXPECT_EQ(r.end_state, EndState::GridEvaluated);
      EXPECT_EQ(r.message,
                "every point of the integer grid was evaluated (12 points): the best is its "
                "minimum");
      EXPECT_EQ(r.x, (std::vector<double>{2, 3}));
      EXPECT_EQ(r.value, 0.0);
    }
  }
  EXPECT_STREQ(tovsearch::EndStateName(EndState::GridEvaluated), "grid-evaluated");
  EXPECT_STREQ(tovsearch::EndStateText(EndState::GridEvaluated), "every grid point evaluated");
}

// A mixed problem: a fixed, an integer, a log-scale and two real arguments.
const std::vector<Bound> kMixed = {{5, 5},  {-3, 7, true}, {1e-5, 1, false, true},
                                   {-2, 2}, {-1, 3},       {1, 300, true, true}};

// The minimum is 0, at x[1] = 2, x[2] = 1e-3, x[3] = x[4] = 1 and x[5] = 40, each inside its
// bounds in kMixed. The fixed x[0] = 5 acts as a weight, so losing it would change the result.
double Mixed(std::span<const double> x) {
  const double l = std::log10(x[2]) + 3;
  return x[0] * (x[1] - 2) * (x[1] - 2) + l * l + (x[3] - 1) * (x[3] - 1) +
         10 * (x[4] - x[3] * x[3]) * (x[4] - x[3] * x[3]) + std::abs(std::log(x[5] / 40));
}

TEST(ArgumentKinds, AMixedRunGivesTheSameResultOnEveryThreadCountAndThroughABatch) {
  // 6,000 evaluations are enough for evolution-strategy phases among the five searched ones.
  for (const long long budget : {3000LL, 6000LL}) {
    SCOPED_TRACE(budget);
    Options o;
    o.seed = 11;
    o.max_evaluations = budget;
    const Result one = Minimize(Mixed, kMixed, o);
    EXPECT_EQ(Violation(kMixed, one.x), "");
    // The integer can be compared exactly because f sees it already rounded; the log-scale
    // argument is allowed a tenth of its target value.
    EXPECT_EQ(one.x[1], 2.0) << one.message;
    EXPECT_NEAR(one.x[2], 1e-3, 1e-4);
    // The options object is reused, so the batch run below also has 4 threads.
    o.threads = 4;
    const Result four = Minimize(Mixed, kMixed, o);
    const Result batch = tovsearch::MinimizeBatch(
        [](std::span<const double* const> points, int n, std::span<double> values) {
          for (std::size_t i = 0; i < points.size(); ++i) {
            values[i] = Mixed(std::span<const double>(points[i], static_cast<std::size_t>(n)));
          }
        },
        kMixed, o);
    for (const Result* r : {&four, &batch}) {
      // The doubles are compared without tolerance: the order in which threads finish must not
      // influence even the last bit, nor the number of steps or restarts.
      EXPECT_EQ(r->x, one.x);
      EXPECT_EQ(r->value, one.value);
      EXPECT_EQ(r->evaluations, one.evaluations);
      EXPECT_EQ(r->steps, one.steps);
      EXPECT_EQ(r->restarts, one.restarts);
    }
  }
}

TEST(ArgumentKinds, KindsThatCannotBeAreRefusedBeforeAnyEvaluation) {
  // The index in a message counts every argument from 0. Rounding inward turns {0.2, 0.8} into 1
  // and 0, and {2.5, 2.5} into 3 and 2, both empty ranges. The last case is caught by the check on
  // ordered bounds, before kinds matter.
  const std::pair<std::vector<Bound>, const char*> cases[] = {
      {{{0, 1}, {0, 1, false, true}},
       "bounds[1] = {0, 1}: a log-scale argument needs bounds above 0"},
      {{{-1, 1, true, true}}, "bounds[0] = {-1, 1}: a log-scale argument needs bounds above 0"},
      {{{0.2, 0.8, true}}, "bounds[0] = {0.2, 0.8}: an integer argument needs an integer inside"},
      {{{2.5, 2.5, true}}, "bounds[0] = {2.5, 2.5}: an integer argument needs an integer inside"},
      {{{1, 1}, {2, 2}},
       "bounds[0] = {1, 1}: every argument is fixed (lower == upper): nothing to search"},
      {{{0, 1}, {2, 1}},
       "bounds[1] = {2, 1}: need finite lower < upper (or lower == upper to fix the argument)"},
  };
  for (const auto& [box, message] : cases) {
    // Counting the calls makes a refusal that comes only after an evaluation fail as well, even
    // when its message is right.
    int calls = 0;
    try {
      Minimize(
          [&calls](std::span<const double>) {
            ++calls;
            return 0.0;
          },
          box, {});
      ADD_FAILURE() << "accepted: " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("tovsearch::Minimize: ") + message);
    }
    EXPECT_EQ(calls, 0);
  }
}

// Argument 0 of kMixed is fixed, so searched coordinates 0 to 4 stand for arguments 1 to 5; the
// indices below are shifted by one for that reason.
TEST(ArgumentKinds, TheSearchBoxLeavesFixedArgumentsOutAndRoundsIntegersInward) {
  const tov_detail::ArgumentKinds kinds(kMixed);
  EXPECT_FALSE(kinds.plain());
  EXPECT_EQ(kinds.size(), 6);
  ASSERT_EQ(kinds.searched(), 5);
  const auto& box = kinds.search_box();
  EXPECT_EQ(box[0].lower, -3.5);
  EXPECT_EQ(box[0].upper, 7.5);
  EXPECT_EQ(box[1].lower, std::log(1e-5));
  EXPECT_EQ(box[4].lower, std::log(0.5));
  EXPECT_EQ(kinds.movable(), (std::vector<char>{0, 1, 1, 1, 0}));
  // Chosen at the edges: 7.5 would round to 8 and must be clamped to 7, and 300.4 must round down
  // to 300. The fixed 5 has no entry here and has to reappear in x.
  const double z[] = {7.5, std::log(1e-5), 2, -1, std::log(300.4)};
  double x[6];
  kinds.ToUser(z, x);
  EXPECT_EQ(std::vector<double>(x, x + 6), (std::vector<double>{5, 7, 1e-5, 2, -1, 300}));
  EXPECT_TRUE(tov_detail::ArgumentKinds(std::vector<Bound>{{0, 1}, {-2, 3}}).plain());
  EXPECT_EQ(tov_detail::ArgumentKinds(kGrid).grid_points(), 12.0);
}

using tov_testing::TempFile;

// A type of its own, unrelated to std::exception, so that an error raised by the search cannot
// pass for the deliberate stop.
struct Killed {};

// An uninterrupted run is the reference. A second run is stopped by an exception from its progress
// callback, and its checkpoint is then resumed on different thread counts and finally offered a
// box of another kind.
TEST(ArgumentKinds, ARunWithKindsResumesToTheResultOfTheRunNeverStoppedAndRefusesOtherKinds) {
  struct Case {
    const char* name;
    std::vector<Bound> box;
    std::function<double(std::span<const double>)> f;
    int killAt;
  };
  // 31 * 41 * 50 = 63550 points, far more than the 2000 evaluations allowed, so the run cannot end
  // by exhausting the grid.
  const std::vector<Bound> grid = {{0, 30, true}, {0, 40, true}, {1, 50, true, true}};
  const auto bigGrid = [](std::span<const double> x) {
    return std::abs(x[0] - 17) + std::abs(x[1] - 3) + std::abs(x[2] - 20) + 0.01 * x[1] * x[0];
  };
  // Killed at its first step, the mixed run stands in its quick first phase, whose searcher
  // (with a log-scale argument) makes no line search.
  const Case cases[] = {{"mixed", kMixed, Mixed, 7},
                        {"mixed, in its first phase", kMixed, Mixed, 1},
                        {"grid", grid, bigGrid, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file("kinds.ckpt");
    Options o;
    o.seed = 5;
    o.max_evaluations = 2000;
    o.problem_id = c.name;
    const Result whole = Minimize(c.f, c.box, o);
    // Copied from o, as the resumed runs are, so that seed, budget and problem id agree and only
    // the interruption differs.
    Options killed = o;
    killed.checkpoint_file = file.path();
    killed.checkpoint_every_seconds = 0;
    killed.progress = [&c](const tovsearch::Progress& p) {
      if (p.steps == c.killAt) throw Killed{};
      return true;
    };
    // Also proves that the run reached step killAt: one that finished earlier would return
    // normally and fail here.
    EXPECT_THROW(Minimize(c.f, c.box, killed), Killed);
    for (const int threads : {1, 3}) {
      Options resume = o;
      // No checkpoint_file is set on the resumed runs, so both thread counts and the refusal below
      // start from the same saved state.
      resume.resume_file = file.path();
      resume.threads = threads;
      const Result resumed = Minimize(c.f, c.box, resume);
      EXPECT_EQ(resumed.x, whole.x);
      EXPECT_EQ(resumed.value, whole.value);
      EXPECT_EQ(resumed.evaluations, whole.evaluations);
      EXPECT_EQ(resumed.steps, whole.steps);
      EXPECT_EQ(resumed.end_state, whole.end_state);
    }
    std::vector<Bound> other = c.box;
    // Argument 1 is an integer in every case's box, so this makes it real while its bounds stay
    // equal; only the kind can cause the refusal.
    other[1].integer = !other[1].integer;
    Options resume = o;
    resume.resume_file = file.path();
    try {
      Minimize(c.f, other, resume);
      ADD_FAILURE() << "resumed with other kinds";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("was saved with bounds[1] of kind"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
