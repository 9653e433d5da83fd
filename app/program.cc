// tovsearch: minimises a built-in test function, a formula or what an external program answers,
// over a box, with the tovsearch library's Minimize. The run goes on a worker thread; the main
// thread shows its progress, turns Ctrl+C into a stop, and writes the report and the summary.
// The program's main is in tovsearch_main.cc (tovsearch) and mpi_main.cc (tovsearch-mpi).
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/cli/exit_status.h"
#include "app/cli/options.h"
#include "app/objective/command_objective.h"
#include "app/objective/expr_objective.h"
#include "app/output/history_csv.h"
#include "app/output/progress.h"
#include "app/output/run_outcome.h"
#include "app/program.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_app::RunOutcome;
using tovsearch::EndState;

// Ctrl+C and SIGTERM received so far: counted by the handler, read by the main loop. The
// worker and the library's threads have both signals blocked, so the handler always runs on
// the main thread.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) { g_interrupts.fetch_add(1, std::memory_order_relaxed); }

// How long the main loop waits for the run before it looks at the signals and the display.
constexpr auto kPoll = std::chrono::milliseconds(50);

// Ctrl+C (and a plain kill) stop the run; a second one also ends the objective programs. A
// reader that closes the pipe ends the output, not the program: writes then fail with EPIPE,
// and so do writes to an objective program that died.
void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Opening for appending creates a missing file and leaves an existing one as it is.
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

// A seed for a run asked to be unrepeatable: from the system's entropy, never 0.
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
  return tov_app::kExitFailure;
}

// One line on stderr for a file that could not be written completely; true when it failed.
bool ReportWriteError(const char* what, const std::string& name, int error) {
  if (error == 0) return false;
  std::fprintf(stderr, "tovsearch: cannot write %s '%s': %s\n", what, name.c_str(),
               std::strerror(error));
  return true;
}

// What the main thread shows while the run goes on, written by the run's threads.
struct LiveState {
  std::atomic<int> steps{0};
  std::atomic<long long> evaluations{0};
  std::atomic<double> best{HUGE_VAL};
  std::atomic<bool> hasBest{false};

  void Offer(double value) {
    if (std::isnan(value)) return;
    double current = best.load(std::memory_order_relaxed);
    while (value < current &&
           !best.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
    hasBest.store(true, std::memory_order_relaxed);
  }
};

}  // namespace

int tov_app::RunProgram(int argc, char** argv, const RemoteEvaluation* remote) {
  InstallSignalHandlers();

  tov_app::Options options;
  std::string text;
  switch (tov_app::ParseOptions(argc, argv, &options, &text)) {
    case tov_app::ParseResult::kText:
      std::fputs(text.c_str(), stdout);
      return FinishStdout(tov_app::kExitOk);
    case tov_app::ParseResult::kError:
      std::fprintf(stderr, "tovsearch: %s (see --help)\n", text.c_str());
      return tov_app::kExitUsage;
    case tov_app::ParseResult::kRun:
      break;
  }
  const int n = static_cast<int>(options.arguments.size());
  std::vector<std::string> names;
  std::vector<tovsearch::Bound> bounds;
  for (const tov_app::Argument& a : options.arguments) {
    names.push_back(a.name);
    bounds.push_back({a.lower, a.upper});
  }

  // The objective; a formula is checked here, before any file is touched.
  std::unique_ptr<tov_app::ExprObjective> expr;
  std::unique_ptr<tov_app::CommandObjective> command;
  std::function<double(std::span<const double>)> objective;
  if (!options.expr.empty()) {
    try {
      expr = std::make_unique<tov_app::ExprObjective>(options.expr, names);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "tovsearch: %s\n", e.what());
      return tov_app::kExitUsage;
    }
    objective = [&expr](std::span<const double> x) { return (*expr)(x); };
  } else if (!options.command.empty()) {
    tov_app::CommandSettings settings;
    settings.command = options.command;
    settings.timeoutSeconds = options.evalTimeout;
    settings.copies = options.threads == 0
                          ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                          : options.threads;
    command = std::make_unique<tov_app::CommandObjective>(settings);
    objective = [&command](std::span<const double> x) { return (*command)(x); };
  } else {
    const FunPtr fun = options.function->fun;
    // The built-in functions read their array only; it is the library's own point.
    objective = [fun, n](std::span<const double> x) {
      return fun(const_cast<double*>(x.data()), n);
    };
  }

  std::string error;
  if ((!options.traceFile.empty() && !CanAppend(options.traceFile, &error)) ||
      (!options.reportFile.empty() && !CanAppend(options.reportFile, &error))) {
    std::fprintf(stderr, "tovsearch: %s\n", error.c_str());
    return tov_app::kExitFailure;
  }
  tov_app::History history;
  if (!options.historyFile.empty() && !history.Open(options.historyFile, names)) {
    std::fprintf(stderr, "tovsearch: cannot open '%s': %s\n", options.historyFile.c_str(),
                 std::strerror(errno));
    return tov_app::kExitFailure;
  }
  if (options.seed == 0) options.seed = DrawSeed();

  LiveState live;
  std::stop_source stop;
  tovsearch::Options search = tov_app::SearchOptions(options);
  search.stop = stop.get_token();
  search.progress = [&live](const tovsearch::Progress& p) {
    live.steps.store(p.steps, std::memory_order_relaxed);
    return true;
  };
  const auto note = [&](std::span<const double> x, double value) {
    const long long k = live.evaluations.fetch_add(1, std::memory_order_relaxed) + 1;
    live.Offer(value);
    history.Offer(k, live.steps.load(std::memory_order_relaxed), value, x);
  };
  const auto evaluate = [&](std::span<const double> x) {
    const double value = objective(x);
    note(x, value);
    return value;
  };

  tov_app::ProgressDisplay::Mode mode = tov_app::ProgressDisplay::Mode::kLines;
  if (options.quiet) {
    mode = tov_app::ProgressDisplay::Mode::kNone;
  } else if (isatty(STDERR_FILENO) != 0) {
    mode = tov_app::ProgressDisplay::Mode::kBar;
  }
  tov_app::ProgressDisplay display(mode, stderr, TerminalColumns());
  tov_app::ProgressState shown;
  shown.maxSteps = options.steps;
  const auto start = std::chrono::steady_clock::now();
  const std::time_t startTime = std::time(nullptr);
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  tovsearch::Result result;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // The worker starts with the interrupt signals blocked (a new thread inherits the mask).
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  std::thread worker([&] {
    try {
      result = remote != nullptr ? remote->run(bounds, search, note)
                                 : tovsearch::Minimize(evaluate, bounds, search);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    done.notify_one();
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  bool interrupted = false;
  bool cancelled = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (done.wait_for(lock, kPoll, [&finished] { return finished; })) break;
    }
    const int count = g_interrupts.load(std::memory_order_relaxed);
    if (count > 0 && !interrupted) {
      interrupted = true;
      stop.request_stop();
    }
    // A second Ctrl+C does not wait for an objective program to answer.
    if (count > 1 && !cancelled && command) {
      cancelled = true;
      command->Cancel();
    }
    shown.steps = std::min(live.steps.load(std::memory_order_relaxed), options.steps);
    shown.calls = static_cast<int>(
        std::min<long long>(live.evaluations.load(std::memory_order_relaxed), INT_MAX));
    shown.hasBest = live.hasBest.load(std::memory_order_relaxed);
    shown.best = live.best.load(std::memory_order_relaxed);
    display.Update(shown, seconds());
  }
  worker.join();
  const double elapsed = seconds();
  const std::time_t endTime = std::time(nullptr);
  const long long failed = remote != nullptr ? remote->failures()
                           : command         ? command->failures()
                                             : 0;
  command.reset();  // ends the objective programs: none is left behind

  if (failure) {
    display.Finish(shown);
    try {
      std::rethrow_exception(failure);
    } catch (const std::invalid_argument& e) {
      // A --resume file of another problem: the options were wrong, not the run.
      std::fprintf(stderr, "tovsearch: %s\n", e.what());
      return tov_app::kExitUsage;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tovsearch: %s\n", e.what());
    }
    return tov_app::kExitFailure;
  }

  RunOutcome outcome;
  outcome.result = result;
  outcome.end = interrupted && result.end_state == EndState::Stopped ? EndState::Interrupted
                                                                     : result.end_state;
  outcome.failedEvaluations = failed;
  outcome.seconds = elapsed;
  shown.steps = std::min(result.steps, options.steps);
  shown.calls = static_cast<int>(std::min<long long>(result.evaluations, INT_MAX));
  shown.hasBest = !result.x.empty();
  shown.best = result.value;
  display.Finish(shown);

  // The report first: a reader that stops reading the summary early must not cost it.
  bool writeFailed = ReportWriteError("trace", options.traceFile, result.trace_error);
  if (!options.reportFile.empty()) {
    const int reportError = tovsearch::WriteReport(
        options.reportFile, bounds, tov_app::SearchOptions(options), outcome.result, outcome.end,
        std::difftime(endTime, startTime), options.comment);
    writeFailed = ReportWriteError("report", options.reportFile, reportError) || writeFailed;
  }
  if (!options.historyFile.empty()) {
    history.Finish(result.evaluations, result.steps, result.value, result.x);
    writeFailed = ReportWriteError("history", options.historyFile, history.Close()) || writeFailed;
  }
  if (options.json) {
    std::fputs(tov_app::JsonSummary(options, outcome).c_str(), stdout);
  } else {
    tov_app::PrintSummary(stdout, options, outcome);
  }
  const int status = FinishStdout(tov_app::ExitStatus(outcome.end));
  return writeFailed ? tov_app::kExitFailure : status;
}
