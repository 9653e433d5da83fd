// The search run: initial points, steps, best point, ending, messages, record and trace.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::AfterHeader;
using tov_testing::Drain;
using tov_testing::Host;
using tov_testing::Minimum;
using tov_testing::Progress;
using tov_testing::ReadFile;
using tov_testing::Received;
using tov_testing::Step;
using tov_testing::TempFile;
using tov_testing::TestSearcher;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Five(double*, int) { return 5.0; }

double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// Objectives that behave by the number of calls so far; reset by each test.
int g_calls = 0;
int g_stopAfter = 0;  // the call that signals g_stop
CTovEvent* g_stop = nullptr;
int g_badCalls = 0;  // the first g_badCalls calls return g_badValue
double g_badValue = 0.0;

double FiveThenStop(double*, int) {
  if (++g_calls == g_stopAfter && g_stop != nullptr) g_stop->Set();
  return 5.0;
}

double BadThenSphere(double* x, int n) {
  return ++g_calls <= g_badCalls ? g_badValue : Sphere(x, n);
}

// NaN on the right half of the box, the sphere elsewhere.
double NaNOnRight(double* x, int n) { return x[0] > 0.0 ? kNaN : Sphere(x, n); }

void Configure(CTovSearcher& s, FunPtr fun, int points, int steps, int scenario) {
  s.m_fun = fun;
  s.m_maxPoints = points;
  s.m_maxSteps = steps;
  s.m_scenario = scenario;
  s.m_seed = 12345;
}

TEST(SearchRun, NoStepLimitEvaluatesOnlyTheInitialPoints) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Sphere, 4, 0, 1);
  Host host;
  EXPECT_EQ(s.Find(&host.info), 1);  // the first run lowers m_minFun from 1.7e308
  EXPECT_EQ(s.m_calls, 4);
  EXPECT_EQ(s.m_steps, 0);
  EXPECT_EQ(Drain(host.queue), std::vector<Received>{Minimum()});
  EXPECT_EQ(host.info.minFun, s.m_minFun);
  EXPECT_LE(host.info.elapsed, 1.0);  // whole seconds
  EXPECT_EQ(host.info.elapsed, std::floor(host.info.elapsed));
}

TEST(SearchRun, FourStepsPostTheProgressQuartersRightAfterEachStep) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Five, 2, 4, 1);  // a constant: every step improves
  Host host;
  host.info.state = 77;
  s.Find(&host.info);
  const std::vector<Received> expected = {
      Minimum(),  // end of the initial points
      Minimum(), Step(), Progress(8191),  Minimum(), Step(), Progress(16383),
      Minimum(), Step(), Progress(24575), Minimum(), Step(), Progress(32767)};
  EXPECT_EQ(Drain(host.queue), expected);
  EXPECT_EQ(host.info.steps, 4);
  EXPECT_EQ(host.info.calls, 10);
  EXPECT_EQ(host.info.state, 77);  // the step limit writes no state
  EXPECT_EQ(s.m_steps, 4);
}

// Ends the run after the step given as its context, and counts its calls.
struct StepsUntil {
  int last;
  int calls = 0;
  static int OnStep(void* context) {
    StepsUntil& until = *static_cast<StepsUntil*>(context);
    return ++until.calls < until.last ? 1 : 0;
  }
};

TEST(SearchRun, AStepHookThatSaysStopEndsTheRunAsTheStepLimitWould) {
  const auto run = [](int steps, StepsUntil* until) {
    CTovSearcher s;
    s.AddArg(-1.0, 1.0);
    s.AddArg(-2.0, 3.0);
    Configure(s, Sphere, 5, steps, 2);
    if (until != nullptr) {
      s.m_stepHook = StepsUntil::OnStep;
      s.m_stepContext = until;
    }
    Host host;
    host.info.state = 77;
    s.Find(&host.info);
    return std::vector<double>{static_cast<double>(s.m_steps),
                               static_cast<double>(s.m_calls),
                               s.m_center.m_args[0],
                               s.m_center.m_args[1],
                               s.m_minFun,
                               static_cast<double>(host.info.state)};
  };
  StepsUntil until{3};
  EXPECT_EQ(run(1000, &until), run(3, nullptr));
  EXPECT_EQ(until.calls, 3);  // once a step, and not again after it said stop
}

TEST(SearchRun, AStopEndsTheRunInsideAStepAndKeepsItsEvaluationsFromTheRecord) {
  // 100000 steps: the first three give progress 0 (not posted), the fourth gives 1; the fifth
  // step is stopped after its evaluation.
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, FiveThenStop, 1, 100000, 1);
  Host host;
  g_calls = 0;
  g_stopAfter = 6;  // one initial point, then one per step
  g_stop = &host.stop;
  s.Find(&host.info);
  g_stop = nullptr;
  const std::vector<Received> expected = {Minimum(), Minimum(), Step(),    Minimum(), Step(),
                                          Minimum(), Step(),    Minimum(), Step(),    Progress(1)};
  EXPECT_EQ(Drain(host.queue), expected);
  EXPECT_EQ(host.info.state, STATE_STOPPED);
  EXPECT_EQ(s.m_steps, 4);
  EXPECT_EQ(host.info.steps, 4);
  EXPECT_EQ(host.info.calls, 5);  // not the interrupted step's evaluation
  EXPECT_EQ(s.m_calls, 6);
}

TEST(SearchRun, AStopSignalledBeforeTheRunStopsTheFirstStepAfterOneEvaluation) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Sphere, 3, 10, 1);
  Host host;
  host.stop.Set();
  host.info.steps = -1;
  host.info.calls = -2;
  s.Find(&host.info);
  EXPECT_EQ(host.info.state, STATE_STOPPED);
  EXPECT_EQ(s.m_steps, 0);
  EXPECT_EQ(s.m_calls, 4);
  EXPECT_EQ(host.info.steps, -1);  // no step was completed
  EXPECT_EQ(host.info.calls, -2);  // the initial notification sets no count
  EXPECT_EQ(Drain(host.queue), std::vector<Received>{Minimum()});
}

TEST(SearchRun, NarrowingBelowEveryResolutionConvergesAndAnotherRunEndsAtOnce) {
  // The centre of [-1, 1] is the sphere's minimum and no draw hits it exactly, so every step
  // fails and halves the window: 2 * 0.5^k drops below 2 * 2^-26.5 at the 27th step.
  TempFile trace("trace.txt");
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Sphere, 2, 1000, 1);
  s.m_decrease = 0.5;
  Host host;
  EXPECT_EQ(s.Find(&host.info), 1);
  EXPECT_EQ(host.info.state, STATE_CONVERGED);
  EXPECT_EQ(s.m_steps, 26);
  EXPECT_EQ(s.m_calls, 2 + 27 * 2);
  EXPECT_EQ(host.info.steps, 26);  // the last NOTIFY_STEP is the step before
  const std::vector<Received> messages = Drain(host.queue);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), Progress(26 * 32767 / 1000));
  EXPECT_EQ(s.m_minFun, 0.0);

  // Again without ClearAll: no initial evaluation, the first (failing) step ends the run.
  host.info.state = 0;
  s.m_log = 1;
  s.m_logName = trace.c_str();
  EXPECT_EQ(s.Find(&host.info), 0);
  EXPECT_EQ(host.info.state, STATE_CONVERGED);
  EXPECT_EQ(s.m_steps, 0);
  EXPECT_EQ(s.m_calls, 2);
  EXPECT_EQ(AfterHeader(ReadFile(trace.path())).rfind("\nStep: 0\nPoint 1 Fun: ", 0), 0u);
}

TEST(SearchRun, SettingsOutsideTheirUsualRangesEndTheRunPredictably) {
  // As above every step fails, so only the shrink factor and the scenario decide the ending.
  constexpr int kHostState = 7;  // what the host put in the record
  constexpr int kLimit = 30;
  struct Case {
    const char* what;
    int scenario;
    double decrease;
    int state;     // the record's state at the end
    int steps;     // counted steps
    double width;  // the window at the end
  };
  const Case cases[] = {
      {"scenario -1 keeps the windows", -1, 0.95, kHostState, kLimit, 2.0},
      {"scenario 3 keeps the windows", 3, 0.95, kHostState, kLimit, 2.0},
      {"shrink by 0 converges at once", 1, 0.0, STATE_CONVERGED, 0, 0.0},
      {"shrink by 1 never converges", 1, 1.0, kHostState, kLimit, 2.0},
      {"shrink by 2 widens up to the range", 1, 2.0, kHostState, kLimit, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTovSearcher s;
    s.AddArg(-1.0, 1.0);
    Configure(s, Sphere, 2, kLimit, c.scenario);
    s.m_decrease = c.decrease;
    Host host;
    host.info.state = kHostState;
    s.Find(&host.info);
    EXPECT_EQ(host.info.state, c.state);
    EXPECT_EQ(s.m_steps, c.steps);
    EXPECT_EQ(s.m_calls, 2 + 2 * (c.steps + (c.state == STATE_CONVERGED ? 1 : 0)));
    EXPECT_EQ(s.m_args[0]->m_width, c.width);
    EXPECT_EQ(s.m_args[0]->m_cur, 0.0);
  }

  // A shrink factor that is not a number leaves no window at its resolution.
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Sphere, 2, kLimit, 1);
  s.m_decrease = kNaN;
  Host host;
  s.Find(&host.info);
  EXPECT_EQ(host.info.state, STATE_CONVERGED);
  EXPECT_EQ(s.m_steps, 0);
  EXPECT_EQ(s.m_calls, 4);
}

TEST(SearchRun, ConstantObjectiveTakesTheLastPointAndOnlyWidens) {
  TestSearcher s;
  s.AddArg(0.0, 10.0);
  s.AddArg(-4.0, 4.0);
  Configure(s, Five, 3, 5, 1);
  s.m_increase = 1.5;
  EXPECT_EQ(s.Find(nullptr), 1);
  // Every step improves (equal values win), so the last point of the last step is the best.
  ASSERT_EQ(s.m_center.m_count, 2);
  EXPECT_EQ(s.m_center.m_args[0], s.m_points.back()->m_args[0]);
  EXPECT_EQ(s.m_center.m_args[1], s.m_points.back()->m_args[1]);
  EXPECT_EQ(s.m_args[0]->m_width, 10.0);  // widened, capped at the range
  EXPECT_EQ(s.m_steps, 5);
  EXPECT_EQ(s.Find(nullptr), 0);  // the best value did not change
}

TEST(SearchRun, TheLastInitialPointOfEqualValueBecomesTheBest) {
  TestSearcher s;
  s.AddArg(0.0, 10.0);
  Configure(s, Five, 4, 0, 0);
  ASSERT_EQ(s.InitPoints(nullptr), 1);
  EXPECT_EQ(s.m_center.m_args[0], s.m_points[3]->m_args[0]);
  EXPECT_EQ(s.m_points[0]->m_args[0], 5.0);  // the first point is the window's centre
  EXPECT_EQ(s.m_args[0]->m_minWidth, 10.0 * CTovSearcher::m_eps);
}

TEST(SearchRun, TraceOfADeterministicRunIsExact) {
  // Empty ranges make every draw exact, so the whole trace is known.
  TempFile trace("trace.txt");
  CTovSearcher s;
  s.AddArg(2.0, 2.0);
  s.AddArg(-1.5, -1.5);
  Configure(s, Five, 2, 2, 1);
  s.m_log = 1;
  s.m_logName = trace.c_str();
  s.Find(nullptr);
  const std::string step =
      "\nMinFun: 5 Args: 2, -1.5"
      "\nPoint 1 Fun: 5 Args: 2, -1.5"
      "\nPoint 2 Fun: 5 Args: 2, -1.5"
      "\nResize(+):"
      "\nCenter: 2 Width: 0"
      "\nCenter: -1.5 Width: 0";
  EXPECT_EQ(AfterHeader(ReadFile(trace.path())),
            "Fun: 5 Args: 2, -1.5\nStep: 0" + step + "\nStep: 1" + step);
  EXPECT_EQ(s.m_fileLog.m_file, nullptr);  // closed by the run that opened it
  EXPECT_EQ(s.m_log, 1);
}

TEST(SearchRun, ALogThatCannotBeOpenedTurnsTheTraceOff) {
  const char* const names[] = {"/nonexistent-dir/trace.txt", nullptr};
  for (const char* name : names) {
    SCOPED_TRACE(name != nullptr ? name : "(no name)");
    CTovSearcher s;
    s.AddArg(-1.0, 1.0);
    Configure(s, Sphere, 2, 3, 1);
    s.m_log = 1;
    s.m_logName = name;
    s.Find(nullptr);
    EXPECT_EQ(s.m_log, 0);
    EXPECT_EQ(s.m_steps, 3);
  }
}

TEST(SearchRun, TheSameSeedRepeatsTheSearchExactly) {
  TempFile first("first.txt");
  TempFile second("second.txt");
  CTovSearcher a;
  CTovSearcher b;
  for (CTovSearcher* s : {&a, &b}) {
    s->AddArg(-2.0, 2.0);
    s->AddArg(-1.0, 3.0);
    Configure(*s, Sphere, 6, 30, 1);
    s->m_log = 1;
  }
  a.m_logName = first.c_str();
  b.m_logName = second.c_str();
  a.Find(nullptr);
  b.Find(nullptr);
  EXPECT_EQ(AfterHeader(ReadFile(first.path())), AfterHeader(ReadFile(second.path())));
  EXPECT_EQ(a.m_minFun, b.m_minFun);
  EXPECT_EQ(a.m_center.m_args[0], b.m_center.m_args[0]);
  EXPECT_EQ(a.m_center.m_args[1], b.m_center.m_args[1]);

  CTovSearcher c;
  c.AddArg(-2.0, 2.0);
  c.AddArg(-1.0, 3.0);
  Configure(c, Sphere, 6, 30, 1);
  c.m_seed = 54321;
  c.Find(nullptr);
  EXPECT_NE(c.m_center.m_args[0], a.m_center.m_args[0]);
}

TEST(SearchRun, WithoutARecordTheRunStillCounts) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Sphere, 3, 7, 0);
  s.Find(nullptr);
  EXPECT_EQ(s.m_steps, 7);
  EXPECT_EQ(s.m_calls, 3 + 7 * 3);
}

TEST(SearchRun, ScenarioZeroKeepsTheWindows) {
  CTovSearcher s;
  s.AddArg(-1.0, 3.0);
  Configure(s, Sphere, 3, 20, 0);
  s.Find(nullptr);
  EXPECT_EQ(s.m_args[0]->m_cur, 1.0);
  EXPECT_EQ(s.m_args[0]->m_width, 4.0);
}

TEST(SearchRun, RunsThatCannotStartReportNoChange) {
  struct Case {
    const char* what;
    FunPtr fun;
    int points;
    bool withArg;
  };
  const Case cases[] = {{"no objective", nullptr, 3, true},
                        {"no points", Sphere, 0, true},
                        {"negative points", Sphere, -2, true},
                        {"no arguments", Sphere, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTovSearcher s;
    if (c.withArg) s.AddArg(-1.0, 1.0);
    Configure(s, c.fun, c.points, 5, 1);
    s.m_steps = 9;
    Host host;
    host.info.elapsed = 3.0;
    EXPECT_EQ(s.Find(&host.info), 0);
    EXPECT_EQ(s.m_steps, 9);  // unchanged: no step was made
    EXPECT_EQ(s.m_calls, 0);
    EXPECT_EQ(host.queue.Count(), 0);
    EXPECT_LE(host.info.elapsed, 1.0);  // set anew, in whole seconds
  }
}

TEST(SearchRun, ANumberAlwaysBeatsNaN) {
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.AddArg(-1.0, 1.0);
  Configure(s, NaNOnRight, 8, 40, 1);
  s.Find(nullptr);
  ASSERT_FALSE(std::isnan(s.m_minFun));
  EXPECT_EQ(s.m_minFun, s.m_center.m_value);
  EXPECT_EQ(Sphere(s.m_center.m_args, 2), s.m_minFun);
  EXPECT_LE(s.m_center.m_args[0], 0.0);
}

TEST(SearchRun, ARunWithoutAnyInitialNumberRecoversAtTheFirstNumber) {
  const double badValues[] = {kNaN, kInf};
  for (const double bad : badValues) {
    SCOPED_TRACE(bad);
    // A best point left by an earlier problem must not steer the new one.
    TestSearcher s;
    s.AddArg(0.5, 0.9);
    Configure(s, Sphere, 3, 5, 1);
    s.Find(nullptr);
    ASSERT_EQ(s.m_center.m_count, 1);
    s.ClearAll();

    s.AddArg(-1.0, 1.0);
    s.AddArg(-1.0, 1.0);
    Configure(s, BadThenSphere, 3, 0, 1);
    g_calls = 0;
    g_badCalls = 6;  // the initial points and the first step
    g_badValue = bad;
    ASSERT_EQ(s.InitPoints(nullptr), 1);
    EXPECT_FALSE(s.m_hasCenter);
    EXPECT_EQ(s.m_minFun, 1.7e308);

    EXPECT_EQ(s.ResetPoints(nullptr), 1);
    if (std::isnan(bad)) {
      // Nothing to move towards: the windows stay where they are.
      EXPECT_FALSE(s.m_hasCenter);
      EXPECT_EQ(s.m_args[0]->m_cur, 0.0);
      EXPECT_EQ(s.m_args[0]->m_width, 2.0);
    } else {
      // +inf is a number: it becomes the best point of this problem.
      EXPECT_TRUE(s.m_hasCenter);
      EXPECT_EQ(s.m_minFun, kInf);
    }

    EXPECT_EQ(s.ResetPoints(nullptr), 1);
    EXPECT_TRUE(s.m_hasCenter);
    ASSERT_EQ(s.m_center.m_count, 2);
    EXPECT_TRUE(std::isfinite(s.m_minFun));
    EXPECT_EQ(Sphere(s.m_center.m_args, 2), s.m_minFun);
  }
}

TEST(SearchRun, TheEvaluationCountStopsAtTheLargestInt) {
  TestSearcher s;
  s.AddArg(-1.0, 1.0);
  Configure(s, Sphere, 3, 0, 0);
  ASSERT_EQ(s.InitPoints(nullptr), 1);
  s.m_calls = INT_MAX - 1;
  EXPECT_EQ(s.ResetPoints(nullptr), 1);
  EXPECT_EQ(s.m_calls, INT_MAX);
}

TEST(SearchRun, AStepWithoutObjectiveEndsTheRunAndOneWithoutPointsDoesNothing) {
  TestSearcher s;
  Host host;
  EXPECT_EQ(s.ResetPoints(&host.info), 0);
  s.m_fun = Sphere;
  EXPECT_EQ(s.ResetPoints(&host.info), 1);
  EXPECT_EQ(s.m_calls, 0);
  EXPECT_EQ(host.queue.Count(), 0);
}

}  // namespace
