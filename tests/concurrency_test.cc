// Searchers running at once on their own threads, each with its own record, message queue and
// stop event, while a host thread drains the queues, reads the records and stops some runs.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "functions/test_functions.h"
#include "tovsearch/tovsearch.h"

namespace {

// sqrt(2^-53): what the searchers' shared precision constant must hold after the first run.
const double kSqrtMachineEps = std::sqrt(std::ldexp(1.0, -53));

// A sentinel the worker posts to its own queue right after Find returns: any library message
// behind it would have been posted after the run ended.
constexpr unsigned int kFindReturned = WM_USER + 999;

// The host's initial value of `state`: kept by every run that neither converges nor stops.
constexpr int kHostState = -7;
constexpr int kHostTag = 0x5a5a;
constexpr int kHostFlags = 0x3c3c;

// Steps the host waits for before it signals the stop event of a run that is to be stopped.
constexpr int kStepsBeforeStop = 5;

// A step limit no run reaches within the test: those runs end only by a stop.
constexpr int kEndless = 1000000;

double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

double Constant(double*, int) { return 2.5; }

enum class Ending { kStepLimit, kConverged, kStopped };

struct RunConfig {
  const char* label;
  FunPtr fun;
  int args;  // all with bounds [lower, upper]
  double lower;
  double upper;
  int scenario;
  int points;
  int maxSteps;
  double decrease;
  unsigned int seed;
  bool record;       // with a record (and so a queue and an event)
  bool stopMidRun;   // the host signals the stop after kStepsBeforeStop steps
  bool stopAtStart;  // the event is already signalled when Find starts
  Ending ending;
};

// What one run leaves behind, compared bit for bit between a run among others and alone.
struct Outcome {
  int found = -1;
  double minFun = 0.0;
  std::vector<double> center;
  int steps = 0;
  int calls = 0;
  std::vector<TovMessage> messages;  // as the host received them, up to the sentinel
  int messagesAfterReturn = 0;
  // Record fields after the run.
  int state = 0;
  int recordSteps = 0;
  int recordCalls = 0;
  double recordMinFun = 0.0;
  int hostTag = 0;
  int hostFlags = 0;
};

// One searcher with its own record, queue and event, run on a thread of its own.
struct SearchRun {
  explicit SearchRun(const RunConfig& c) : config(c), queue(20000), stop(c.stopAtStart ? 1 : 0) {
    for (int i = 0; i < c.args; ++i) searcher.AddArg(c.lower, c.upper);
    searcher.m_fun = c.fun;
    searcher.m_scenario = c.scenario;
    searcher.m_maxPoints = c.points;
    searcher.m_maxSteps = c.maxSteps;
    searcher.m_decrease = c.decrease;
    searcher.m_seed = c.seed;
    info = _ThreadInfo{};
    info.hostTag = kHostTag;
    info.hostFlags = kHostFlags;
    info.minFun = -1.0;
    info.steps = -1;
    info.calls = -1;
    info.state = kHostState;
    info.hWnd = &queue;
    info.hStop = &stop;
  }

  void Go() {
    outcome.found = searcher.Find(config.record ? &info : nullptr);
    queue.Post(kFindReturned, 0, 0);
    done.store(true, std::memory_order_release);
  }

  // Called by the host whenever it takes a message from this run's queue.
  void Take(const TovMessage& m) {
    if (sawReturn) {
      ++outcome.messagesAfterReturn;
      return;
    }
    if (m.message == kFindReturned) {
      sawReturn = true;
      return;
    }
    outcome.messages.push_back(m);
    // Fields are written before the message that announces them, so the record already shows
    // at least what the message says.
    if (m.message == WM_SEARCH_NOTIFY && m.wParam == NOTIFY_STEP) {
      ++stepsSeen;
      const int steps = std::atomic_ref<int>(info.steps).load(std::memory_order_relaxed);
      if (steps < stepsSeen) ++recordBehind;
      if (config.stopMidRun && stepsSeen == kStepsBeforeStop) stop.Set();
    } else if (m.message == WM_SEARCH_NOTIFY && m.wParam == NOTIFY_MINIMUM) {
      const double minFun = std::atomic_ref<double>(info.minFun).load(std::memory_order_relaxed);
      // The best value never grows; the first notification replaces the host's -1.
      if (minFunSeen && !(minFun <= lastMinFun)) ++minFunRose;
      if (minFun == -1.0) ++recordBehind;
      lastMinFun = minFun;
      minFunSeen = true;
    }
  }

  void Finish() {
    outcome.minFun = searcher.m_minFun;
    outcome.center.assign(searcher.m_center.m_args,
                          searcher.m_center.m_args + searcher.m_center.m_count);
    outcome.steps = searcher.m_steps;
    outcome.calls = searcher.m_calls;
    outcome.state = info.state;
    outcome.recordSteps = info.steps;
    outcome.recordCalls = info.calls;
    outcome.recordMinFun = info.minFun;
    outcome.hostTag = info.hostTag;
    outcome.hostFlags = info.hostFlags;
  }

  RunConfig config;
  CTovSearcher searcher;
  _ThreadInfo info;
  CTovMessageQueue queue;
  CTovEvent stop;
  std::atomic<bool> done{false};
  Outcome outcome;
  // Host-side bookkeeping while the run goes on.
  bool sawReturn = false;
  int stepsSeen = 0;
  int recordBehind = 0;  // a record field found older than the message announcing it
  bool minFunSeen = false;
  double lastMinFun = 0.0;
  int minFunRose = 0;
};

// Takes every waiting message of every run; true when it took any.
bool DrainOnce(std::vector<std::unique_ptr<SearchRun>>& runs) {
  bool any = false;
  TovMessage m{};
  for (auto& run : runs) {
    while (run->queue.Get(&m, 0) == 1) {
      run->Take(m);
      any = true;
    }
  }
  return any;
}

// Starts every run on its own thread, all released together by a barrier, with a host thread
// that drains the queues meanwhile; returns once every run has ended and been drained.
void RunTogether(std::vector<std::unique_ptr<SearchRun>>& runs) {
  std::barrier start(static_cast<std::ptrdiff_t>(runs.size()));
  std::atomic<bool> workersDone{false};
  std::thread host([&] {
    while (!workersDone.load(std::memory_order_acquire)) {
      if (!DrainOnce(runs)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    DrainOnce(runs);
  });
  std::vector<std::thread> workers;
  for (auto& run : runs) {
    SearchRun* r = run.get();
    workers.emplace_back([r, &start] {
      start.arrive_and_wait();
      r->Go();
    });
  }
  for (auto& w : workers) w.join();
  workersDone.store(true, std::memory_order_release);
  host.join();
  for (auto& run : runs) run->Finish();
}

// The same run on a fresh searcher with nothing else running; stops are signalled as above.
Outcome RunAlone(const RunConfig& config) {
  std::vector<std::unique_ptr<SearchRun>> one;
  one.push_back(std::make_unique<SearchRun>(config));
  RunTogether(one);
  return one.front()->outcome;
}

const FunPtr kRosenbrock = tov_functions::FindFunction("rosenbrock")->fun;

// Sphere on [-1, 1]: the first point, the centre, is the minimum, so every step fails and a
// shrink factor of 0.1 takes the windows below their resolution (2 * 2^-26.5) at step 9.
const RunConfig kRuns[] = {
    {"scenario 0, limit", Sphere, 3, -5, 5, 0, 8, 20, 0.95, 101, true, false, false,
     Ending::kStepLimit},
    {"scenario 1, limit", kRosenbrock, 2, -2, 2, 1, 10, 25, 0.95, 202, true, false, false,
     Ending::kStepLimit},
    {"scenario 2, limit", kRosenbrock, 2, -2, 2, 2, 6, 15, 0.95, 303, true, false, false,
     Ending::kStepLimit},
    {"scenario 1, converges", Sphere, 2, -1, 1, 1, 4, 100, 0.1, 404, true, false, false,
     Ending::kConverged},
    {"scenario 2, converges", Sphere, 2, -1, 1, 2, 4, 100, 0.1, 505, true, false, false,
     Ending::kConverged},
    {"constant, every step improves", Constant, 2, 0, 1, 1, 3, 12, 0.95, 606, true, false, false,
     Ending::kStepLimit},
    {"no record", Sphere, 4, -3, 3, 2, 5, 10, 0.95, 707, false, false, false, Ending::kStepLimit},
    {"scenario 0, stopped", Sphere, 3, -5, 5, 0, 8, kEndless, 0.95, 808, true, true, false,
     Ending::kStopped},
    {"scenario 1, stopped", kRosenbrock, 2, -2, 2, 1, 7, kEndless, 0.95, 909, true, true, false,
     Ending::kStopped},
    {"scenario 2, stopped", kRosenbrock, 3, -2, 2, 2, 5, kEndless, 0.95, 1010, true, true, false,
     Ending::kStopped},
    {"stopped before the first step", Sphere, 2, -5, 5, 1, 6, kEndless, 0.95, 1111, true, false,
     true, Ending::kStopped},
};

int CountNotify(const Outcome& o, uintptr_t what) {
  int n = 0;
  for (const TovMessage& m : o.messages) n += m.message == WM_SEARCH_NOTIFY && m.wParam == what;
  return n;
}

void ExpectSameResult(const Outcome& together, const Outcome& alone) {
  EXPECT_EQ(together.found, alone.found);
  // Bit for bit: the generator is per thread, so nothing of another run may leak in.
  EXPECT_EQ(std::memcmp(&together.minFun, &alone.minFun, sizeof(double)), 0)
      << together.minFun << " vs " << alone.minFun;
  EXPECT_EQ(together.center, alone.center);
  EXPECT_EQ(together.steps, alone.steps);
  EXPECT_EQ(together.calls, alone.calls);
  EXPECT_EQ(together.state, alone.state);
  ASSERT_EQ(together.messages.size(), alone.messages.size());
  for (std::size_t i = 0; i < together.messages.size(); ++i) {
    EXPECT_EQ(together.messages[i].message, alone.messages[i].message) << "message " << i;
    EXPECT_EQ(together.messages[i].wParam, alone.messages[i].wParam) << "message " << i;
  }
}

// Checks of one run that hold whatever else ran beside it.
void ExpectEndedAsConfigured(const SearchRun& run) {
  const RunConfig& c = run.config;
  const Outcome& o = run.outcome;
  EXPECT_EQ(o.messagesAfterReturn, 0);
  EXPECT_TRUE(run.sawReturn || !c.record);
  EXPECT_EQ(run.recordBehind, 0);
  EXPECT_EQ(run.minFunRose, 0);
  EXPECT_EQ(o.hostTag, kHostTag);
  EXPECT_EQ(o.hostFlags, kHostFlags);
  if (!c.record) {
    EXPECT_TRUE(o.messages.empty());
    EXPECT_EQ(o.steps, c.maxSteps);
    EXPECT_EQ(o.state, kHostState);  // the record was never handed over
    return;
  }

  const int stepNotes = CountNotify(o, NOTIFY_STEP);
  EXPECT_EQ(stepNotes, o.steps);
  EXPECT_GE(CountNotify(o, NOTIFY_MINIMUM), 1);  // the initial points found a best one
  // The record agrees with the searcher.
  EXPECT_EQ(o.recordMinFun, o.minFun);
  if (o.steps > 0) {
    EXPECT_EQ(o.recordSteps, o.steps);
  }

  // Every progress value follows the NOTIFY_STEP of its step and grows.
  uintptr_t lastProgress = 0;
  for (std::size_t i = 0; i < o.messages.size(); ++i) {
    if (o.messages[i].message != WM_SEARCH_PROGRESS) continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(o.messages[i - 1].message, WM_SEARCH_NOTIFY);
    EXPECT_EQ(o.messages[i - 1].wParam, static_cast<uintptr_t>(NOTIFY_STEP));
    EXPECT_GT(o.messages[i].wParam, lastProgress);
    lastProgress = o.messages[i].wParam;
  }

  switch (c.ending) {
    case Ending::kStepLimit:
      EXPECT_EQ(o.state, kHostState);
      EXPECT_EQ(o.steps, c.maxSteps);
      EXPECT_EQ(o.recordCalls, o.calls);
      EXPECT_EQ(lastProgress, 32767u);
      break;
    case Ending::kConverged:
      EXPECT_EQ(o.state, STATE_CONVERGED);
      EXPECT_GT(o.steps, 0);
      EXPECT_LT(o.steps, c.maxSteps);
      // The converging step evaluated its points but was not reported.
      EXPECT_GE(o.calls - o.recordCalls, c.points);
      break;
    case Ending::kStopped: {
      EXPECT_EQ(o.state, STATE_STOPPED);
      if (c.stopAtStart) {
        EXPECT_EQ(o.steps, 0);
        EXPECT_EQ(o.calls, c.points + 1);
        EXPECT_EQ(o.messages.size(), 1u);  // the initial NOTIFY_MINIMUM alone
      } else {
        EXPECT_GE(o.steps, kStepsBeforeStop);
        // The interrupted step counted its evaluations but reported none of them.
        EXPECT_GT(o.calls, o.recordCalls);
        if (c.scenario != 2) {
          EXPECT_EQ(o.recordCalls, c.points * (o.steps + 1));
          EXPECT_LE(o.calls, c.points * (o.steps + 2));
        }
      }
      break;
    }
  }
}

std::vector<std::unique_ptr<SearchRun>> MakeRuns() {
  std::vector<std::unique_ptr<SearchRun>> runs;
  for (const RunConfig& c : kRuns) runs.push_back(std::make_unique<SearchRun>(c));
  return runs;
}

TEST(Concurrency, RunsOnTheirOwnThreadsEndAsTheyWouldAlone) {
  static_assert(sizeof kRuns / sizeof kRuns[0] >= 8);
  std::vector<std::unique_ptr<SearchRun>> runs = MakeRuns();
  RunTogether(runs);
  EXPECT_EQ(CTovSearcher::m_eps, kSqrtMachineEps);

  for (const auto& run : runs) {
    SCOPED_TRACE(run->config.label);
    ExpectEndedAsConfigured(*run);
    // A run that ends by itself gives the same result with nothing else running.
    if (run->config.ending != Ending::kStopped || run->config.stopAtStart) {
      ExpectSameResult(run->outcome, RunAlone(run->config));
    }
  }
}

TEST(Concurrency, RecordsAreReadWhileTheRunsWriteThem) {
  // The host polls every record field the library writes while the runs go on; the runs store
  // them atomically, so under ThreadSanitizer this shows the record needs no lock.
  std::vector<std::unique_ptr<SearchRun>> runs;
  for (const RunConfig& c : kRuns) {
    if (c.record && !c.stopAtStart) runs.push_back(std::make_unique<SearchRun>(c));
  }
  std::atomic<bool> over{false};
  std::atomic<int> polls{0};
  std::thread reader([&] {
    while (!over.load(std::memory_order_acquire)) {
      for (auto& run : runs) {
        _ThreadInfo& info = run->info;
        std::atomic_ref<std::time_t>(info.startTime).load(std::memory_order_relaxed);
        std::atomic_ref<double>(info.elapsed).load(std::memory_order_relaxed);
        std::atomic_ref<double>(info.minFun).load(std::memory_order_relaxed);
        std::atomic_ref<int>(info.steps).load(std::memory_order_relaxed);
        std::atomic_ref<int>(info.calls).load(std::memory_order_relaxed);
        std::atomic_ref<int>(info.state).load(std::memory_order_relaxed);
      }
      polls.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  });
  RunTogether(runs);
  over.store(true, std::memory_order_release);
  reader.join();
  EXPECT_GT(polls.load(), 0);
  for (const auto& run : runs) {
    SCOPED_TRACE(run->config.label);
    ExpectEndedAsConfigured(*run);
  }
}

// In a fresh process the shared constants (the searchers' precision and the line search's) are
// still unset, so runs released together compute them at the same moment. Exits 0 when every
// run got the same, correct result.
[[noreturn]] void FirstRunsOfAProcessTogether() {
  int failures = 0;
  if (CTovSearcher::m_eps != 0.0) {
    std::fprintf(stderr, "m_eps already set in the child\n");
    ++failures;
  }
  // Scenario 2: the line search's constants are first used in the first step of each run.
  RunConfig config = kRuns[2];
  config.maxSteps = 3;
  std::vector<std::unique_ptr<SearchRun>> runs;
  for (int i = 0; i < 10; ++i) runs.push_back(std::make_unique<SearchRun>(config));
  RunTogether(runs);
  const Outcome alone = RunAlone(config);
  if (CTovSearcher::m_eps != kSqrtMachineEps) {
    std::fprintf(stderr, "m_eps = %.17g\n", CTovSearcher::m_eps);
    ++failures;
  }
  for (const auto& run : runs) {
    const Outcome& o = run->outcome;
    if (std::memcmp(&o.minFun, &alone.minFun, sizeof(double)) != 0 || o.center != alone.center ||
        o.calls != alone.calls || o.messages.size() != alone.messages.size()) {
      std::fprintf(stderr, "run differs: %.17g / %.17g, %d / %d calls\n", o.minFun, alone.minFun,
                   o.calls, alone.calls);
      ++failures;
    }
  }
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(ConcurrencyDeathTest, FirstRunsOfAProcessComputeTheSharedConstantsTogether) {
  // "threadsafe" re-runs this test in a new process, where nothing has set the constants yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstRunsOfAProcessTogether(), testing::ExitedWithCode(0), "");
}

}  // namespace
