// Optimizer: ask and tell gives Minimize's run, whatever the order of the answers and wherever a
// save and load come.
#include "tovsearch/optimizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/testing/checkpoint_files.h"

namespace {

using tovsearch::AskedPoint;
using tovsearch::Bound;
using tovsearch::Optimizer;
using tovsearch::Options;
using tovsearch::Result;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    sum += (1 - x[i]) * (1 - x[i]) + 100 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]);
  }
  return sum;
}

// Fails (NaN) in a corner and is infinite in another, as an objective may.
double WithHoles(std::span<const double> x) {
  if (x[0] > 1.5) return kNaN;
  if (x[1] > 2.5) return kInf;
  return Rosenbrock(x);
}

const std::vector<Bound> kBox{{-2.0, 2.0}, {-1.0, 3.0}};
const std::vector<Bound> kBox3{{-2.0, 2.0}, {-1.0, 3.0}, {-3.0, 1.5}};
// An integer, a log-scale and a fixed argument beside a real one.
const std::vector<Bound> kKinds{
    {-2.0, 2.0}, {-3.0, 3.0, true}, {0.01, 10.0, false, true}, {0.5, 0.5}};

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("tovsearch_asktell_" + std::to_string(getpid()) + "_" + name))
      .string();
}

void ExpectSameResult(const Result& got, const Result& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(got.evaluations, want.evaluations);
  EXPECT_EQ(got.steps, want.steps);
  EXPECT_EQ(got.restarts, want.restarts);
  EXPECT_EQ(got.seed, want.seed);
  EXPECT_EQ(got.end_state, want.end_state);
  EXPECT_EQ(got.message, want.message);
}

// Asks and tells until done: each round's answers in a shuffled order; with `saveEvery` > 0 the
// state is saved and loaded again after about one tell in `saveEvery`, and a round may be asked
// again after a load before it is answered.
Result DriveShuffled(Optimizer opt, double (*f)(std::span<const double>), unsigned shuffleSeed,
                     int saveEvery, const std::string& state) {
  std::mt19937 rng(shuffleSeed);
  while (!opt.Done()) {
    std::vector<AskedPoint> round = opt.Ask();
    if (round.empty()) round = opt.Pending();
    std::shuffle(round.begin(), round.end(), rng);
    for (const AskedPoint& p : round) {
      opt.Tell(p.index, f(p.x));
      if (saveEvery > 0 && rng() % static_cast<unsigned>(saveEvery) == 0) {
        opt.Save(state);
        opt = Optimizer::Load(state);
        // The untold points of the round are asked again: answer those, not the old list.
        break;
      }
    }
  }
  return opt.result();
}

struct Case {
  const char* name;
  int scenario;
  bool hybrid;
  long long maxEvaluations;
  double (*f)(std::span<const double>);
  const std::vector<Bound>* box;
  int saveEvery;            // 0: never
  int lanes = 1, line = 1;  // Options::polish_lanes, Options::line_points
};

Options OptionsOf(const Case& c) {
  Options o;
  o.scenario = c.scenario;
  o.seed = 7;
  o.points = 12;
  o.max_evaluations = c.maxEvaluations;
  o.polish_lanes = c.lanes;
  o.line_points = c.line;
  if (c.hybrid) {
    o.restarts = 2;
  } else {
    o.polish = false;
    o.restarts = 0;
    o.search_tolerance = 0.0;
    o.max_steps = 60;
  }
  return o;
}

class AskTellCase : public testing::TestWithParam<Case> {};

TEST_P(AskTellCase, GivesMinimizesResultWhateverTheOrderOfAnswersAndTheSavesAndLoads) {
  const Case& c = GetParam();
  const Options options = OptionsOf(c);
  const Result want = tovsearch::Minimize(c.f, *c.box, options);
  const std::string state = TempPath(std::string(c.name) + ".state");
  for (const unsigned shuffleSeed : {1u, 2u}) {
    SCOPED_TRACE(shuffleSeed);
    ExpectSameResult(
        DriveShuffled(Optimizer(*c.box, options), c.f, shuffleSeed, c.saveEvery, state), want);
  }
  std::remove(state.c_str());
}

const Case kCases[] = {
    {"plain0", 0, false, 0, Rosenbrock, &kBox, 0},
    {"plain1", 1, false, 0, Rosenbrock, &kBox, 0},
    {"plain2", 2, false, 0, Rosenbrock, &kBox3, 0},
    {"hybrid0", 0, true, 0, Rosenbrock, &kBox, 0},
    {"hybrid1", 1, true, 0, Rosenbrock, &kBox3, 0},
    {"hybrid2", 2, true, 0, Rosenbrock, &kBox, 0},
    {"budget_plain2", 2, false, 317, Rosenbrock, &kBox, 0},
    {"budget_hybrid2", 2, true, 1001, Rosenbrock, &kBox3, 0},
    {"holes_hybrid1", 1, true, 0, WithHoles, &kBox, 0},
    {"saved_plain1", 1, false, 0, Rosenbrock, &kBox, 15},
    {"saved_hybrid2", 2, true, 0, Rosenbrock, &kBox, 40},
    {"saved_budget_hybrid0", 0, true, 555, WithHoles, &kBox3, 25},
    {"kinds_hybrid2", 2, true, 0, Rosenbrock, &kKinds, 0},
    {"saved_kinds_hybrid2", 2, true, 700, Rosenbrock, &kKinds, 30},
    // The polish's lanes and the line search's rounds: each round one ask, saved part-way too.
    {"rounds_hybrid2", 2, true, 1501, Rosenbrock, &kBox3, 0, 4, 5},
    {"saved_rounds_hybrid2", 2, true, 0, Rosenbrock, &kBox, 30, 3, 6},
    // A budget large enough for an evolution strategy's phase: a generation a round.
    {"strategy_hybrid2", 2, true, 15000, Rosenbrock, &kBox3, 0},
    {"saved_strategy_hybrid2", 2, true, 15000, WithHoles, &kBox3, 150},
};

INSTANTIATE_TEST_SUITE_P(Optimizer, AskTellCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Optimizer, AsksX0FirstAndGivesMinimizesWarmStartedRunAcrossSavesAndLoads) {
  Options o;
  o.seed = 21;
  o.points = 8;
  o.restarts = 1;
  o.x0 = {{0.5, 0.5}, {1.5, 2.0}};
  o.evaluated = {{{1.0, 1.1}, Rosenbrock(std::vector<double>{1.0, 1.1})}, {{0.0, 0.0}, kNaN}};
  const Result want = tovsearch::Minimize(Rosenbrock, kBox, o);
  Optimizer opt(kBox, o);
  const std::vector<AskedPoint> first = opt.Ask();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].x, o.x0[0]);
  EXPECT_EQ(first[1].x, o.x0[1]);
  for (const AskedPoint& p : first) opt.Tell(p.index, Rosenbrock(p.x));
  ExpectSameResult(DriveShuffled(std::move(opt), Rosenbrock, 5, 10, TempPath("warm.state")), want);
  std::remove(TempPath("warm.state").c_str());
}

// Restarts of their own: no centre probe, so the first round is the search's 5 points.
Options Small() {
  Options o;
  o.seed = 3;
  o.points = 5;
  o.restarts = 2;
  return o;
}

TEST(Optimizer, AsksARoundOnceAndThenWaitsForItsAnswers) {
  Optimizer opt(kBox, Small());
  const std::vector<AskedPoint> round = opt.Ask();
  ASSERT_EQ(round.size(), 5u);
  for (std::size_t i = 0; i < round.size(); ++i) {
    EXPECT_EQ(round[i].index, static_cast<long long>(i));
    ASSERT_EQ(round[i].x.size(), 2u);
  }
  EXPECT_TRUE(opt.Ask().empty());
  opt.Tell(3, 1.0);
  EXPECT_TRUE(opt.Ask().empty());
  EXPECT_EQ(opt.Pending().size(), 4u);
  for (const long long i : {4, 0, 2, 1}) opt.Tell(i, Rosenbrock(round[i].x));
  const std::vector<AskedPoint> next = opt.Ask();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front().index, 5);
}

TEST(Optimizer, RefusesAnIndexNeverAskedOrToldTwiceAndChangesNothing) {
  Optimizer opt(kBox, Small());
  const std::vector<AskedPoint> round = opt.Ask();
  opt.Tell(1, 2.0);
  const std::string before = TempPath("before.state");
  const std::string after = TempPath("after.state");
  opt.Save(before);
  for (const long long bad : {-1LL, 5LL, 1000LL, 1LL}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(opt.Tell(bad, 0.5), std::invalid_argument);
  }
  opt.Save(after);
  std::ifstream a(before), b(after);
  std::stringstream ta, tb;
  ta << a.rdbuf();
  tb << b.rdbuf();
  EXPECT_EQ(ta.str(), tb.str());
  EXPECT_EQ(opt.Pending().size(), 4u);
  try {
    opt.Tell(1, 0.5);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "tovsearch::Optimizer: index 1 was told already");
  }
  std::remove(before.c_str());
  std::remove(after.c_str());
}

TEST(Optimizer, CountsAFailureFlagAsAFailedEvaluation) {
  Options o = Small();
  o.max_evaluations = 5;
  Optimizer opt(kBox, o);
  for (const AskedPoint& p : opt.Ask()) opt.Tell(p.index, 1.0, /*failed=*/true);
  ASSERT_TRUE(opt.Done());
  EXPECT_EQ(opt.result().end_state, tovsearch::EndState::ObjectiveFailed);
  EXPECT_EQ(opt.result().evaluations, 5);
  EXPECT_EQ(opt.failures(), 5);
}

TEST(Optimizer, AsksFewerPointsAtTheEndOfABudget) {
  Options o = Small();
  o.max_evaluations = 7;
  o.restarts = 0;  // a first phase that steps: its first step is the round cut short
  Optimizer opt(kBox, o);
  std::vector<std::size_t> sizes;
  while (!opt.Done()) {
    const std::vector<AskedPoint> round = opt.Ask();
    sizes.push_back(round.size());
    for (const AskedPoint& p : round) opt.Tell(p.index, Rosenbrock(p.x));
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 2}));
  EXPECT_EQ(opt.result().end_state, tovsearch::EndState::Budget);
}

TEST(Optimizer, ReportsTheBestToldSoFarMidRun) {
  Optimizer opt(kBox, Small());
  const std::vector<AskedPoint> round = opt.Ask();
  opt.Tell(2, 4.0);
  opt.Tell(0, 3.0);
  opt.Tell(4, kNaN);
  const Result r = opt.result();
  EXPECT_EQ(r.value, 3.0);
  EXPECT_EQ(r.x, round[0].x);
  EXPECT_EQ(r.evaluations, 3);
  EXPECT_EQ(r.seed, 3u);
  EXPECT_EQ(r.end_state, tovsearch::EndState::NotRun);
  EXPECT_EQ(r.message, "running");
}

TEST(Optimizer, LoadAsksThePointsNotToldAgain) {
  Optimizer opt(kBox, Small());
  const std::vector<AskedPoint> round = opt.Ask();
  opt.Tell(1, 1.0);
  opt.Tell(3, 2.0);
  const std::string state = TempPath("again.state");
  opt.Save(state);
  Optimizer loaded = Optimizer::Load(state);
  std::vector<AskedPoint> again = loaded.Ask();
  ASSERT_EQ(again.size(), 3u);
  const long long want[] = {0, 2, 4};
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].index, want[i]);
    EXPECT_EQ(again[i].x, round[static_cast<std::size_t>(want[i])].x);
  }
  EXPECT_THROW(loaded.Tell(3, 2.0), std::invalid_argument);
  std::remove(state.c_str());
}

TEST(Optimizer, RefusesOptionsThatNeedTheObjectivesOwnProcess) {
  const auto with = [](auto edit) {
    Options o = Small();
    edit(o);
    return o;
  };
  const Options refused[] = {
      with([](Options& o) { o.max_seconds = 1; }),
      with([](Options& o) { o.progress = [](const tovsearch::Progress&) { return true; }; }),
      with([](Options& o) { o.trace_file = "t"; }),
      with([](Options& o) { o.checkpoint_file = "c"; }),
      with([](Options& o) { o.resume_file = "r"; }),
      with([](Options& o) { o.points = 0; }),
  };
  for (const Options& o : refused) EXPECT_THROW(Optimizer(kBox, o), std::invalid_argument);
  const std::vector<Bound> bad{{1.0, 0.0}};
  EXPECT_THROW(Optimizer(bad, Small()), std::invalid_argument);
}

TEST(Optimizer, LoadRefusesADamagedOrForeignState) {
  Optimizer opt(kBox, Small());
  for (const AskedPoint& p : opt.Ask()) opt.Tell(p.index, Rosenbrock(p.x));
  const std::string state = TempPath("damaged.state");
  opt.Save(state);
  std::ifstream in(state);
  std::stringstream text;
  text << in.rdbuf();
  const std::string good = text.str();
  struct Edit {
    std::string text;
    const char* why;
  };
  const Edit edits[] = {
      {good.substr(0, good.size() / 2), "truncated"},
      {tov_testing::Resigned(tov_testing::WithWord(good, "told", 2, "x")), "not a number"},
      {tov_testing::Resigned(tov_testing::WithWord(good, "run-options", 1, "9")),
       "another seed: the answers do not belong to its points"},
      {tov_testing::Resigned(tov_testing::WithWord(good, "told", 1, "7")), "an index not asked"},
      {tov_testing::WithWord(good, "told", 2, "0.5"), "checksum"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.why);
    std::ofstream(state, std::ios::trunc) << e.text;
    EXPECT_THROW(Optimizer::Load(state), std::runtime_error);
  }
  std::remove(state.c_str());
}

}  // namespace
