// tovsearch: minimises a built-in test function with the tovsearch library, as a host
// program would: the search runs on a worker thread, the main thread takes its messages,
// shows the progress and passes Ctrl+C on as the stop event.
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "app/options.h"
#include "app/progress.h"
#include "tovsearch/tovsearch.h"

namespace {

// Ctrl+C and SIGTERM received so far: counted by the handler, read by the main loop. The
// worker thread has both signals blocked, so the handler always runs on the main thread.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) { g_interrupts.fetch_add(1, std::memory_order_relaxed); }

// Set by the main loop at the second interrupt; the objective then ends the run before its
// next evaluation, in whatever phase the run is (the stop event is tested only in steps).
std::atomic<bool> g_abortRun{false};
FunPtr g_function = nullptr;

double Objective(double* x, int n) {
  if (g_abortRun.load(std::memory_order_relaxed)) TovAbortRun();
  return g_function(x, n);
}

// Posted by the worker thread once Find has returned.
constexpr unsigned int WM_RUN_FINISHED = WM_USER + 1;
// How long the main loop waits for a message before it looks at the signal flag again.
constexpr int kPollMs = 50;

// The program's own state codes beside the library's STATE_CONVERGED and STATE_STOPPED.
constexpr int STATE_RUNNING = 0;
constexpr int STATE_STEP_LIMIT = 1;
constexpr int STATE_NOT_STARTED = 2;
constexpr int STATE_INTERRUPTED = 5;

// Exit statuses scripts can rely on.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;        // a file or the standard output could not be written
constexpr int kExitUsage = 2;          // bad options
constexpr int kExitInterrupted = 130;  // a second Ctrl+C ended the run early (128 + SIGINT)

_NameItem g_scenarioNames[] = {
    {"0 (fixed windows)", 0},
    {"1 (adaptive windows)", 1},
    {"2 (adaptive windows with line search)", 2},
};
_NameItem g_stateNames[] = {
    {"running", STATE_RUNNING},         {"step limit reached", STATE_STEP_LIMIT},
    {"not started", STATE_NOT_STARTED}, {"converged", STATE_CONVERGED},
    {"stopped", STATE_STOPPED},         {"interrupted", STATE_INTERRUPTED},
};

const char* StateName(int state) {
  for (const _NameItem& item : g_stateNames) {
    if (item.id == state) return item.name;
  }
  return "unknown";
}

// Ctrl+C (and a plain kill) stop the run; a second one ends it within one evaluation. A
// reader that closes the pipe ends the output, not the program: writes then fail with EPIPE.
void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// The signals the worker thread must never take.
sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The library says nothing when a file fails to open, so the program tries first: opening
// for appending creates a missing file and leaves an existing one as it is.
bool CanAppend(const std::string& name, std::string* error) {
  std::FILE* file = std::fopen(name.c_str(), "ae");
  if (file == nullptr) {
    *error = "cannot open '" + name + "': " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// A field the running search writes; read the way the library stores it.
template <typename T>
T Load(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// A seed for a run asked to be unrepeatable: from the system's entropy, never 0 (which the
// library would take from the clock, the same for runs started in the same second).
unsigned int DrawSeed() {
  std::random_device device;
  unsigned int seed = 0;
  while (seed == 0) seed = device();
  return seed;
}

// Flushes stdout; after a failed write, one line on stderr and the failure status. A reader
// that stopped reading (EPIPE) chose to end the output: that is no failure.
int FinishStdout(int status) {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int error = errno != 0 ? errno : EIO;
  if (!failed || error == EPIPE) return status;
  std::fprintf(stderr, "tovsearch: cannot write standard output: %s\n", std::strerror(error));
  return kExitFailure;
}

// One line on stderr for a file the library could not write completely; true when it failed.
bool ReportWriteError(const char* what, const std::string& name, int error) {
  if (error == 0) return false;
  std::fprintf(stderr, "tovsearch: cannot write %s '%s': %s\n", what, name.c_str(),
               std::strerror(error));
  return true;
}

void PrintSummary(const tov_app::Options& options, const CTovSearcher& searcher, int state,
                  double seconds) {
  std::printf("function     %s, %d argument%s in [%g, %g]\n", options.function->name,
              options.dimension, options.dimension == 1 ? "" : "s", options.lower, options.upper);
  std::printf("scenario     %d (%s)\n", options.scenario, tov_app::ScenarioName(options.scenario));
  std::printf("seed         %u\n", options.seed);
  const CTovPoint& best = searcher.m_center;
  if (best.m_count > 0) {
    std::printf("best value   %.10g\n", best.m_value);
    std::printf("best point   ");
    for (int i = 0; i < best.m_count; ++i) {
      std::printf(i == 0 ? "%.10g" : ", %.10g", best.m_args[i]);
    }
    std::printf("\n");
  } else {
    std::printf("best value   none\n");
    std::printf("best point   none\n");
  }
  std::printf("steps        %d of %d\n", searcher.m_steps, options.steps);
  std::printf("evaluations  %d\n", searcher.m_calls);
  std::printf("end state    %s\n", StateName(state));
  std::printf("elapsed      %.3f s\n", seconds);
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalHandlers();

  tov_app::Options options;
  std::string error;
  switch (tov_app::ParseOptions(argc, argv, &options, &error)) {
    case tov_app::ParseResult::kHelp:
      std::fputs(tov_app::HelpText().c_str(), stdout);
      return FinishStdout(kExitOk);
    case tov_app::ParseResult::kError:
      std::fprintf(stderr, "tovsearch: %s (see --help)\n", error.c_str());
      return kExitUsage;
    case tov_app::ParseResult::kRun:
      break;
  }
  if ((!options.traceFile.empty() && !CanAppend(options.traceFile, &error)) ||
      (!options.reportFile.empty() && !CanAppend(options.reportFile, &error))) {
    std::fprintf(stderr, "tovsearch: %s\n", error.c_str());
    return kExitFailure;
  }
  if (options.seed == 0) options.seed = DrawSeed();

  CTovSearcher searcher;
  for (int i = 0; i < options.dimension; ++i) {
    if (searcher.AddArg(options.lower, options.upper) == 0) {
      std::fprintf(stderr, "tovsearch: cannot add argument %d\n", i + 1);
      return kExitFailure;
    }
  }
  g_function = options.function->fun;
  searcher.m_fun = Objective;
  searcher.m_maxSteps = options.steps;
  searcher.m_maxPoints = options.points;
  searcher.m_scenario = options.scenario;
  searcher.m_seed = options.seed;
  searcher.m_yieldMs = 0;  // the main thread draws the progress; the run needs no pauses
  searcher.m_comment = options.comment.c_str();
  if (!options.traceFile.empty()) {
    searcher.m_log = 1;
    searcher.m_logName = options.traceFile.c_str();
  }

  CTovMessageQueue queue;
  CTovEvent stop;
  _ThreadInfo info{};
  info.scenarioNames = g_scenarioNames;
  info.scenarioCount = static_cast<int>(std::size(g_scenarioNames));
  info.stateNames = g_stateNames;
  info.stateCount = static_cast<int>(std::size(g_stateNames));
  info.maxSteps = options.steps;
  info.maxPoints = options.points;
  info.scenario = options.scenario;
  info.hWnd = &queue;
  info.hStop = &stop;
  info.state = STATE_RUNNING;

  tov_app::ProgressDisplay::Mode mode = tov_app::ProgressDisplay::Mode::kLines;
  if (options.quiet) {
    mode = tov_app::ProgressDisplay::Mode::kNone;
  } else if (isatty(STDERR_FILENO) != 0) {
    mode = tov_app::ProgressDisplay::Mode::kBar;
  }
  tov_app::ProgressDisplay display(mode, stderr, TerminalColumns());
  tov_app::ProgressState shown;
  shown.maxSteps = options.steps;

  // A time limit of 0 stops the run at its first step, after the initial points.
  if (options.timeLimit == 0.0) stop.Set();
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  std::atomic<bool> finished{false};
  // The worker starts with the interrupt signals blocked (a new thread inherits the mask).
  const sigset_t interrupts = InterruptSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  std::thread worker([&] {
    searcher.Find(&info);
    finished.store(true, std::memory_order_release);
    queue.Post(WM_RUN_FINISHED, 0, 0);
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  // Take every waiting message, then draw once from the record: the new-minimum notices
  // announce the best value, the step notices and progress messages the counts.
  bool stopSent = stop.IsSet() != 0;
  bool running = true;
  while (running) {
    TovMessage message{};
    int timeoutMs = kPollMs;
    bool any = false;
    while (running && queue.Get(&message, timeoutMs) != 0) {
      any = true;
      timeoutMs = 0;
      if (message.message == WM_RUN_FINISHED) {
        running = false;
      } else if (message.message == WM_SEARCH_NOTIFY && message.wParam == NOTIFY_MINIMUM) {
        shown.best = Load(info.minFun);
        shown.hasBest = true;
      }
    }
    // The finishing message may have been refused by a full queue.
    if (!any && finished.load(std::memory_order_acquire)) running = false;
    shown.steps = Load(info.steps);
    shown.calls = Load(info.calls);
    const double now = seconds();
    const int interrupts = g_interrupts.load(std::memory_order_relaxed);
    if (!stopSent && (interrupts > 0 || (options.timeLimit > 0.0 && now >= options.timeLimit))) {
      stop.Set();
      stopSent = true;
    }
    if (interrupts > 1) g_abortRun.store(true, std::memory_order_relaxed);
    if (running) display.Update(shown, now);
  }
  worker.join();
  const double elapsed = seconds();

  // The library writes a state only when the run converged or was stopped.
  const bool interrupted = g_abortRun.load(std::memory_order_relaxed);
  if (interrupted) {
    info.state = STATE_INTERRUPTED;
  } else if (info.state == STATE_RUNNING) {
    info.state = searcher.m_steps == options.steps ? STATE_STEP_LIMIT : STATE_NOT_STARTED;
  }
  shown.steps = searcher.m_steps;
  shown.calls = searcher.m_calls;
  if (searcher.m_center.m_count > 0) {
    shown.best = searcher.m_center.m_value;
    shown.hasBest = true;
  }
  display.Finish(shown);

  // The report first: a reader that stops reading the summary early must not cost it.
  bool failed = ReportWriteError("trace", options.traceFile, searcher.m_traceError);
  if (!options.reportFile.empty()) {
    searcher.WriteResalt(&info, options.reportFile.c_str());
    failed = ReportWriteError("report", options.reportFile, searcher.m_reportError) || failed;
  }
  PrintSummary(options, searcher, info.state, elapsed);
  const int status = FinishStdout(interrupted ? kExitInterrupted : kExitOk);
  return failed ? kExitFailure : status;
}
