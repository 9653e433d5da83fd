// tovsearch: minimises a built-in test function, a formula or what an external program answers,
// over a box, with the tovsearch library's Minimize. The run goes on a worker thread; the main
// thread shows its progress, turns Ctrl+C into a stop, and writes the report and the summary.
// The program's main is in tovsearch_main.cc (tovsearch) and mpi_main.cc (tovsearch-mpi).
#include "app/program.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/asktell/ask_tell_program.h"
#include "app/cli/exit_status.h"
#include "app/cli/options.h"
#include "app/objective/command_objective.h"
#include "app/objective/expr_objective.h"
#include "app/output/history_csv.h"
#include "app/output/progress.h"
#include "app/output/run_outcome.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_app::RunOutcome;
using tovsearch::EndState;
using Clock = std::chrono::steady_clock;

// Ctrl+C and SIGTERM received so far: counted by the handler, read by the main loop. The
// worker and the library's threads have both signals blocked, so the handler always runs on
// the main thread.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) { g_interrupts.fetch_add(1, std::memory_order_relaxed); }

// How long the main loop waits for the run before it looks at the signals and the display.
constexpr auto kPoll = std::chrono::milliseconds(50);
// After the first Ctrl+C, how long an objective program may still take to answer before it is
// ended as by a second one.
constexpr auto kAnswerGrace = std::chrono::seconds(2);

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

// Flushes stdout; after a failed write, one line on stderr and the failure status. A reader
// that stopped reading (EPIPE, in `writeError` from the writes or from the flush) chose to end
// the output: that is no failure.
int FinishStdout(int status, int writeError) {
  errno = 0;
  const bool flushFailed = std::fflush(stdout) != 0;
  const int flushError = errno;
  if (!flushFailed && std::ferror(stdout) == 0) return status;
  if (writeError == EPIPE || flushError == EPIPE) return status;
  const int error = flushError != 0 ? flushError : writeError != 0 ? writeError : EIO;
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
  std::atomic<int> evaluating{0};  // evaluations of this process under way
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

// The problem as the run evaluates it.
struct Problem {
  std::vector<std::string> names;
  std::vector<tovsearch::Bound> bounds;
  std::unique_ptr<tov_app::ExprObjective> expr;
  std::unique_ptr<tov_app::CommandObjective> command;
  std::function<double(std::span<const double>)> objective;
  std::string id;  // what a checkpoint records as the problem
};

// What the run left, as the main thread saw it.
struct RunRecord {
  tovsearch::Result result;
  std::exception_ptr failure;
  bool interrupted = false;
  std::string broken;  // the --command program gave up: why
  double seconds = 0.0;
  std::time_t startTime = 0;
  std::time_t endTime = 0;
};

// The options, or the status to end with at once (help, version, bad usage).
std::optional<int> ParseCommandLine(int argc, char** argv, tov_app::Options* options) {
  std::string text;
  switch (tov_app::ParseOptions(argc, argv, options, &text)) {
    case tov_app::ParseResult::kText: {
      errno = 0;
      std::fputs(text.c_str(), stdout);
      return FinishStdout(tov_app::kExitOk, errno);
    }
    case tov_app::ParseResult::kError:
      std::fprintf(stderr, "tovsearch: %s (see --help)\n", text.c_str());
      return tov_app::kExitUsage;
    case tov_app::ParseResult::kRun:
      break;
  }
  return std::nullopt;
}

// The objective; a formula is checked here, before any file is touched. A status on failure.
std::optional<int> BuildProblem(const tov_app::Options& options, Problem* problem) {
  for (const tov_app::Argument& a : options.arguments) problem->names.push_back(a.name);
  problem->bounds = tov_app::Bounds(options.arguments);
  problem->id = tov_app::ProblemId(options);
  if (!options.expr.empty()) {
    try {
      problem->expr = std::make_unique<tov_app::ExprObjective>(options.expr, problem->names);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "tovsearch: %s\n", e.what());
      return tov_app::kExitUsage;
    }
    tov_app::ExprObjective* expr = problem->expr.get();
    problem->objective = [expr](std::span<const double> x) { return (*expr)(x); };
  } else if (!options.command.empty()) {
    tov_app::CommandSettings settings;
    settings.command = options.command;
    settings.timeoutSeconds = options.evalTimeout;
    settings.copies = options.threads == 0
                          ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                          : options.threads;
    problem->command = std::make_unique<tov_app::CommandObjective>(settings);
    tov_app::CommandObjective* command = problem->command.get();
    problem->objective = [command](std::span<const double> x) { return (*command)(x); };
  } else {
    const FunPtr fun = options.function->fun;
    const int n = static_cast<int>(options.arguments.size());
    // The built-in functions read their array only; it is the library's own point.
    problem->objective = [fun, n](std::span<const double> x) {
      return fun(const_cast<double*>(x.data()), n);
    };
  }
  return std::nullopt;
}

// The trace and report can be appended to, the history is open; a status on failure.
std::optional<int> OpenOutputs(const tov_app::Options& options, const Problem& problem,
                               tov_app::History* history) {
  std::string error;
  if ((!options.traceFile.empty() && !CanAppend(options.traceFile, &error)) ||
      (!options.reportFile.empty() && !CanAppend(options.reportFile, &error))) {
    std::fprintf(stderr, "tovsearch: %s\n", error.c_str());
    return tov_app::kExitFailure;
  }
  if (!options.historyFile.empty()) {
    error = history->Open(options.historyFile, problem.names, !options.resumeFile.empty());
    if (!error.empty()) {
      std::fprintf(stderr, "tovsearch: %s\n", error.c_str());
      return tov_app::kExitFailure;
    }
  }
  return std::nullopt;
}

tov_app::ProgressDisplay::Mode DisplayMode(const tov_app::Options& options) {
  if (options.quiet) return tov_app::ProgressDisplay::Mode::kNone;
  if (isatty(STDERR_FILENO) != 0) return tov_app::ProgressDisplay::Mode::kBar;
  return tov_app::ProgressDisplay::Mode::kLines;
}

// The display's limits: what ends the run.
tov_app::ProgressState InitialState(const tov_app::Options& options) {
  tov_app::ProgressState shown;
  shown.maxSteps = options.steps;
  shown.maxEvals = options.maxEvals;
  shown.timeLimit = options.timeLimit > 0.0 ? options.timeLimit : 0.0;
  // Only the plain search runs to its step limit: the hybrid's searches end when they stall.
  shown.stepLimitEnds = !options.polish && options.restarts == 0 && options.searchTolerance == 0;
  return shown;
}

void ShowLive(const LiveState& live, int maxSteps, tov_app::ProgressState* shown) {
  shown->steps = std::min(live.steps.load(std::memory_order_relaxed), maxSteps);
  shown->calls = live.evaluations.load(std::memory_order_relaxed);
  shown->hasBest = live.hasBest.load(std::memory_order_relaxed);
  shown->best = live.best.load(std::memory_order_relaxed);
}

// The worker's end, told to the main thread.
struct Finished {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;

  void Set() {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    done.notify_one();
  }
  bool WaitFor(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex);
    return done.wait_for(lock, time, [this] { return finished; });
  }
};

// The main thread while the run goes on: Ctrl+C and the display. The first Ctrl+C stops the run
// (it ends within one evaluation); an objective program that has not answered kAnswerGrace
// later, or a second Ctrl+C, ends the programs so that their points get NaN at once.
bool WatchRun(Finished& finished, std::stop_source& stop, tov_app::CommandObjective* command,
              const LiveState& live, const tov_app::Options& options,
              tov_app::ProgressDisplay& display, tov_app::ProgressState& shown,
              Clock::time_point start) {
  bool interrupted = false;
  bool cancelled = false;
  Clock::time_point stopAt;
  while (!finished.WaitFor(kPoll)) {
    const int count = g_interrupts.load(std::memory_order_relaxed);
    if (count > 0 && !interrupted) {
      interrupted = true;
      stopAt = Clock::now();
      stop.request_stop();
      display.Notice(command != nullptr
                         ? "stopping: waiting up to 2 s for the objective's answers (Ctrl+C "
                           "again to end it now)"
                         : "stopping: waiting for the evaluations in progress");
    }
    const bool overdue = interrupted && Clock::now() - stopAt >= kAnswerGrace &&
                         live.evaluating.load(std::memory_order_relaxed) > 0;
    if (command != nullptr && !cancelled && (count > 1 || overdue)) {
      cancelled = true;
      command->Cancel();
    }
    ShowLive(live, options.steps, &shown);
    shown.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    display.Update(shown, shown.seconds);
  }
  return interrupted;
}

// Runs the search on a worker thread while the main thread watches it.
RunRecord RunSearch(const tov_app::Options& options, Problem& problem, tov_app::History& history,
                    const tov_app::RemoteEvaluation* remote, tov_app::ProgressDisplay& display,
                    tov_app::ProgressState& shown) {
  LiveState live;
  std::stop_source stop;
  RunRecord record;
  std::once_flag brokenOnce;
  tovsearch::Options search = tov_app::SearchOptions(options);
  search.problem_id = problem.id;
  search.stop = stop.get_token();
  search.progress = [&live, &history](const tovsearch::Progress& p) {
    live.steps.store(p.steps, std::memory_order_relaxed);
    history.Align(p.evaluations, live.evaluations.load(std::memory_order_relaxed), p.steps);
    return true;
  };
  const auto note = [&](std::span<const double> x, double value) {
    const long long k = live.evaluations.fetch_add(1, std::memory_order_relaxed) + 1;
    live.Offer(value);
    history.Offer(k, live.steps.load(std::memory_order_relaxed), value, x);
  };
  // A --command program that failed on each of its first points ends the run, which then
  // reports as any other (the JSON included) with the state objective-failed.
  const auto evaluate = [&](std::span<const double> x) {
    live.evaluating.fetch_add(1, std::memory_order_relaxed);
    double value = std::numeric_limits<double>::quiet_NaN();
    try {
      value = problem.objective(x);
    } catch (const tov_app::ObjectiveBroken& e) {
      std::call_once(brokenOnce, [&] {
        record.broken = e.what();
        stop.request_stop();
      });
    }
    live.evaluating.fetch_sub(1, std::memory_order_relaxed);
    note(x, value);
    return value;
  };

  // A --command program gets whole rounds, which it sends to its programs in blocks; the same
  // values as point by point, in fewer round trips through the pipes.
  const auto evaluateRound = [&](std::span<const double* const> points, int n,
                                 std::span<double> values) {
    const auto count = static_cast<int>(points.size());
    live.evaluating.fetch_add(count, std::memory_order_relaxed);
    std::string broken;
    const std::size_t evaluated =
        problem.command->EvaluateRound(points, n, values, search.stop, &broken);
    live.evaluating.fetch_sub(count, std::memory_order_relaxed);
    if (!broken.empty()) {
      std::call_once(brokenOnce, [&] {
        record.broken = broken;
        stop.request_stop();
      });
    }
    for (std::size_t i = 0; i < evaluated; ++i) {
      note(std::span<const double>(points[i], static_cast<std::size_t>(n)), values[i]);
    }
    return evaluated;
  };

  const auto start = Clock::now();
  record.startTime = std::time(nullptr);
  Finished finished;
  // The worker starts with the interrupt signals blocked (a new thread inherits the mask).
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  std::thread worker([&] {
    try {
      if (remote != nullptr) {
        record.result = remote->run(problem.bounds, search, note);
      } else if (problem.command != nullptr) {
        record.result = tovsearch::MinimizeCountedBatch(evaluateRound, problem.bounds, search);
      } else {
        record.result = tovsearch::Minimize(evaluate, problem.bounds, search);
      }
    } catch (...) {
      record.failure = std::current_exception();
    }
    finished.Set();
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  record.interrupted =
      WatchRun(finished, stop, problem.command.get(), live, options, display, shown, start);
  worker.join();
  record.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  record.endTime = std::time(nullptr);
  ShowLive(live, options.steps, &shown);
  return record;
}

// A run that threw: a status, after one line on stderr.
int ReportFailure(const std::exception_ptr& failure) {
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

RunOutcome OutcomeOf(const RunRecord& record, long long failed) {
  RunOutcome outcome;
  outcome.result = record.result;
  outcome.end = record.result.end_state;
  if (!record.broken.empty()) {
    outcome.end = EndState::ObjectiveFailed;
    outcome.result.message = record.broken;
  } else if (record.interrupted && record.result.end_state == EndState::Stopped) {
    outcome.end = EndState::Interrupted;
  }
  outcome.failedEvaluations = failed;
  outcome.seconds = record.seconds;
  return outcome;
}

// The files, then the summary or JSON on stdout; the program's status.
int ReportRun(const tov_app::Options& options, const Problem& problem, tov_app::History& history,
              const RunRecord& record, const RunOutcome& outcome, long long evaluatedHere) {
  const tovsearch::Result& result = outcome.result;
  if (!record.broken.empty()) std::fprintf(stderr, "tovsearch: %s\n", record.broken.c_str());
  if (result.checkpoint_error != 0) {
    std::fprintf(stderr, "tovsearch: warning: checkpoint '%s' could not be saved: %s\n",
                 options.checkpointFile.c_str(), std::strerror(result.checkpoint_error));
  }
  // The report first: a reader that stops reading the summary early must not cost it.
  bool writeFailed = ReportWriteError("trace", options.traceFile, result.trace_error);
  if (!options.reportFile.empty()) {
    const int reportError = tovsearch::WriteReport(
        options.reportFile, problem.bounds, tov_app::SearchOptions(options), result, outcome.end,
        std::difftime(record.endTime, record.startTime), options.comment);
    writeFailed = ReportWriteError("report", options.reportFile, reportError) || writeFailed;
  }
  if (!options.historyFile.empty()) {
    history.Finish(result.evaluations, evaluatedHere, result.steps, result.value, result.x);
    writeFailed = ReportWriteError("history", options.historyFile, history.Close()) || writeFailed;
  }
  errno = 0;
  if (options.json) {
    std::fputs(tov_app::JsonSummary(options, outcome).c_str(), stdout);
  } else {
    tov_app::PrintSummary(stdout, options, outcome);
  }
  const int status = FinishStdout(tov_app::ExitStatus(outcome.end), errno);
  return writeFailed ? tov_app::kExitFailure : status;
}

}  // namespace

int tov_app::RunProgram(int argc, char** argv, const RemoteEvaluation* remote) {
  if (remote == nullptr && tov_app::IsAskTellCommand(argc, argv)) {
    return tov_app::RunAskTell(argc, argv);
  }
  InstallSignalHandlers();
  tov_app::Options options;
  if (const auto status = ParseCommandLine(argc, argv, &options)) return *status;
  Problem problem;
  if (const auto status = BuildProblem(options, &problem)) return *status;
  tov_app::History history;
  if (const auto status = OpenOutputs(options, problem, &history)) return *status;

  tov_app::ProgressDisplay display(DisplayMode(options), stderr, TerminalColumns());
  tov_app::ProgressState shown = InitialState(options);
  const RunRecord record = RunSearch(options, problem, history, remote, display, shown);
  const long long evaluatedHere = shown.calls;
  shown.seconds = record.seconds;
  const long long failed = remote != nullptr            ? remote->failures()
                           : problem.command != nullptr ? problem.command->failures()
                                                        : 0;
  problem.command.reset();  // ends the objective programs: none is left behind

  if (record.failure) {
    display.Finish(shown);
    return ReportFailure(record.failure);
  }
  const RunOutcome outcome = OutcomeOf(record, failed);
  shown.steps = std::min(outcome.result.steps, options.steps);
  shown.calls = outcome.result.evaluations;
  shown.hasBest = !outcome.result.x.empty();
  shown.best = outcome.result.value;
  display.Finish(shown);
  return ReportRun(options, problem, history, record, outcome, evaluatedHere);
}
