// tovsearch: minimises a built-in test function with the tovsearch library, as a host
// program would: the search runs on a worker thread, the main thread takes its messages,
// shows the progress and passes Ctrl+C on as the stop event.
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/options.h"
#include "app/progress.h"
#include "tovsearch/tovsearch.h"

namespace {

// Set by the signal handler, read by the main loop; the handler does nothing else.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Posted by the worker thread once Find has returned.
constexpr unsigned int WM_RUN_FINISHED = WM_USER + 1;
// How long the main loop waits for a message before it looks at the signal flag again.
constexpr int kPollMs = 50;

// The program's own state codes beside the library's STATE_CONVERGED and STATE_STOPPED.
constexpr int STATE_RUNNING = 0;
constexpr int STATE_STEP_LIMIT = 1;
constexpr int STATE_NOT_STARTED = 2;

_NameItem g_scenarioNames[] = {
    {"0 (fixed windows)", 0},
    {"1 (adaptive windows)", 1},
    {"2 (adaptive windows with line search)", 2},
};
_NameItem g_stateNames[] = {
    {"running", STATE_RUNNING},         {"step limit reached", STATE_STEP_LIMIT},
    {"not started", STATE_NOT_STARTED}, {"converged", STATE_CONVERGED},
    {"stopped", STATE_STOPPED},
};

const char* StateName(int state) {
  for (const _NameItem& item : g_stateNames) {
    if (item.id == state) return item.name;
  }
  return "unknown";
}

// Ctrl+C (and a plain kill) stop the run; a second one ends the program at once.
void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The library says nothing when a file fails to open, so the program tries first: opening
// for appending creates a missing file and leaves an existing one as it is.
bool CanAppend(const std::string& name, std::string* error) {
  std::FILE* file = std::fopen(name.c_str(), "a");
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

void PrintSummary(const tov_app::Options& options, const CTovSearcher& searcher, int state,
                  double seconds) {
  std::printf("function     %s, %d argument%s in [%g, %g]\n", options.function->name,
              options.dimension, options.dimension == 1 ? "" : "s", options.lower, options.upper);
  std::printf("scenario     %d (%s)\n", options.scenario, tov_app::ScenarioName(options.scenario));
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
      return 0;
    case tov_app::ParseResult::kError:
      std::fprintf(stderr, "tovsearch: %s (see --help)\n", error.c_str());
      return 2;
    case tov_app::ParseResult::kRun:
      break;
  }
  if ((!options.traceFile.empty() && !CanAppend(options.traceFile, &error)) ||
      (!options.reportFile.empty() && !CanAppend(options.reportFile, &error))) {
    std::fprintf(stderr, "tovsearch: %s\n", error.c_str());
    return 1;
  }

  CTovSearcher searcher;
  for (int i = 0; i < options.dimension; ++i) {
    if (searcher.AddArg(options.lower, options.upper) == 0) {
      std::fprintf(stderr, "tovsearch: cannot add argument %d\n", i + 1);
      return 1;
    }
  }
  searcher.m_fun = options.function->fun;
  searcher.m_maxSteps = options.steps;
  searcher.m_maxPoints = options.points;
  searcher.m_scenario = options.scenario;
  searcher.m_seed = options.seed;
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
  std::thread worker([&] {
    searcher.Find(&info);
    finished.store(true, std::memory_order_release);
    queue.Post(WM_RUN_FINISHED, 0, 0);
  });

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
    if (!stopSent &&
        (g_interrupted != 0 || (options.timeLimit > 0.0 && now >= options.timeLimit))) {
      stop.Set();
      stopSent = true;
    }
    if (running) display.Update(shown, now);
  }
  worker.join();
  const double elapsed = seconds();

  // The library writes a state only when the run converged or was stopped.
  if (info.state == STATE_RUNNING) {
    info.state = searcher.m_steps == options.steps ? STATE_STEP_LIMIT : STATE_NOT_STARTED;
  }
  shown.steps = searcher.m_steps;
  shown.calls = searcher.m_calls;
  if (searcher.m_center.m_count > 0) {
    shown.best = searcher.m_center.m_value;
    shown.hasBest = true;
  }
  display.Finish(shown);

  PrintSummary(options, searcher, info.state, elapsed);
  if (!options.reportFile.empty()) searcher.WriteResalt(&info, options.reportFile.c_str());
  return 0;
}
