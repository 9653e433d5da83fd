// Minimize: checks the problem, sets up a searcher on the budget's trampoline, runs it and turns
// the outcome into a Result.
#include "tovsearch/minimize.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/tovsearch.h"

namespace tovsearch {

namespace {

using tov_detail::Budget;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void Refuse(const std::string& what) {
  throw std::invalid_argument("tovsearch::Minimize: " + what);
}

void Validate(std::span<const Bound> bounds, const Options& o) {
  if (bounds.empty()) Refuse("no bounds: give one Bound per argument");
  if (bounds.size() > static_cast<std::size_t>(INT_MAX)) Refuse("too many arguments");
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const Bound& b = bounds[i];
    if (!std::isfinite(b.lower) || !std::isfinite(b.upper) || !(b.lower < b.upper) ||
        !std::isfinite(b.upper - b.lower)) {
      Refuse("bounds[" + std::to_string(i) + "] = {" + Number(b.lower) + ", " + Number(b.upper) +
             "}: need finite lower < upper");
    }
  }
  if (o.scenario < 0 || o.scenario > 2) {
    Refuse("scenario " + std::to_string(o.scenario) + ": need 0, 1 or 2");
  }
  if (o.points < 1) Refuse("points " + std::to_string(o.points) + ": need at least 1");
  if (o.max_steps < 0) Refuse("max_steps " + std::to_string(o.max_steps) + ": need 0 or more");
  if (o.threads < -1) {
    Refuse("threads " + std::to_string(o.threads) + ": need -1 (all), 0 or a positive count");
  }
  if (!(o.decrease > 0.0) || !std::isfinite(o.decrease)) {
    Refuse("decrease " + Number(o.decrease) + ": need a finite factor above 0");
  }
  if (!(o.increase > 0.0) || !std::isfinite(o.increase)) {
    Refuse("increase " + Number(o.increase) + ": need a finite factor above 0");
  }
  if (o.max_evaluations < 0) {
    Refuse("max_evaluations " + std::to_string(o.max_evaluations) + ": need 0 (none) or more");
  }
  if (!(o.max_seconds >= 0.0)) {
    Refuse("max_seconds " + Number(o.max_seconds) + ": need 0 (none) or more");
  }
}

unsigned DrawSeed() {
  std::random_device device;
  unsigned seed = 0;
  while (seed == 0) seed = device();
  return seed;
}

// After every step the searcher posts to the record's queue; this hook, on the run's thread,
// takes the posts and calls the caller's progress function for each completed step.
struct ProgressHook {
  CTovMessageQueue* queue;
  Budget* budget;
  const CTovSearcher* searcher;
  const std::function<bool(const Progress&)>* progress;

  static void OnPost(void* context) {
    ProgressHook& hook = *static_cast<ProgressHook*>(context);
    TovMessage message{};
    while (hook.queue->Get(&message, 0) == 1) {
      if (message.message != WM_SEARCH_NOTIFY || message.wParam != NOTIFY_STEP) continue;
      Budget& budget = *hook.budget;
      const Progress p{
          hook.searcher->m_steps, budget.evaluations(),
          budget.has_best() ? budget.best_value() : std::numeric_limits<double>::quiet_NaN(),
          std::span<const double>(budget.best_x())};
      try {
        if (!(*hook.progress)(p)) budget.Stop(Budget::Reason::kStopped);
      } catch (...) {
        budget.Fail(std::current_exception());
      }
    }
  }
};

}  // namespace

const char* EndStateName(EndState state) {
  switch (state) {
    case EndState::NotRun:
      return "not-run";
    case EndState::Converged:
      return "converged";
    case EndState::StepLimit:
      return "step-limit";
    case EndState::Budget:
      return "budget";
    case EndState::TimeLimit:
      return "time-limit";
    case EndState::Stopped:
      return "stopped";
    case EndState::Interrupted:
      return "interrupted";
    case EndState::ObjectiveFailed:
      return "objective-failed";
  }
  return "unknown";
}

Result Minimize(std::function<double(std::span<const double>)> f, std::span<const Bound> bounds,
                const Options& options) {
  Validate(bounds, options);
  if (!f) Refuse("no objective");
  const int n = static_cast<int>(bounds.size());
  if (!options.trace_file.empty()) {
    // The searcher would run on without a trace it cannot open; the caller asked for one.
    std::FILE* file = std::fopen(options.trace_file.c_str(), "ae");
    if (file == nullptr) {
      throw std::runtime_error("tovsearch::Minimize: cannot open trace file '" +
                               options.trace_file + "': " + std::strerror(errno));
    }
    std::fclose(file);
  }

  Result result;
  result.seed = options.seed != 0 ? options.seed : DrawSeed();
  result.threads = tov_detail::ResolveThreads(options.threads);

  Budget budget(f, n, options.max_seconds, options.stop);
  CTovSearcher searcher;
  for (const Bound& b : bounds) {
    if (searcher.AddArg(b.lower, b.upper) == 0) throw std::bad_alloc();
  }
  searcher.m_funCtx = Budget::Call;
  searcher.m_context = &budget;
  searcher.m_threads = options.threads;
  searcher.m_yieldMs = 0;
  searcher.m_seed = result.seed;
  searcher.m_scenario = options.scenario;
  searcher.m_maxPoints = options.points;
  searcher.m_maxSteps = options.max_steps;
  searcher.m_decrease = options.decrease;
  searcher.m_increase = options.increase;
  if (options.max_evaluations > 0) {
    searcher.m_maxCalls =
        options.max_evaluations < INT_MAX ? static_cast<int>(options.max_evaluations) : INT_MAX;
  }
  if (!options.trace_file.empty()) {
    searcher.m_log = 1;
    searcher.m_logName = options.trace_file.c_str();
  }

  CTovMessageQueue queue(16);
  ProgressHook hook{&queue, &budget, &searcher, &options.progress};
  _ThreadInfo info{};
  if (options.progress) {
    info.hWnd = &queue;
    queue.SetNotify(ProgressHook::OnPost, &hook);
  }
  searcher.Find(&info);
  queue.SetNotify(nullptr, nullptr);
  if (budget.error()) std::rethrow_exception(budget.error());

  // The searcher's best point, unless a cut step or line search saw a better one.
  const CTovPoint& centre = searcher.m_center;
  const bool hasCentre = centre.m_count == n && !std::isnan(centre.m_value);
  if (hasCentre && (!budget.has_best() || centre.m_value <= budget.best_value())) {
    result.x.assign(centre.m_args, centre.m_args + n);
    result.value = centre.m_value;
  } else if (budget.has_best()) {
    result.x = budget.best_x();
    result.value = budget.best_value();
  }
  result.evaluations = budget.evaluations();
  result.steps = searcher.m_steps;

  const Budget::Reason reason = budget.reason();
  if (reason == Budget::Reason::kStopped) {
    result.end_state = EndState::Stopped;
    result.message = "stopped by the caller";
  } else if (reason == Budget::Reason::kTimeLimit) {
    result.end_state = EndState::TimeLimit;
    result.message = "time limit of " + Number(options.max_seconds) + " s reached";
  } else if (options.max_evaluations > 0 && result.evaluations >= options.max_evaluations) {
    result.end_state = EndState::Budget;
    result.message = "evaluation budget of " + std::to_string(options.max_evaluations) + " spent";
  } else if (result.x.empty()) {
    result.end_state = EndState::ObjectiveFailed;
    result.message = "no evaluation of the objective gave a number";
  } else if (info.state == STATE_CONVERGED) {
    result.end_state = EndState::Converged;
    result.message = "every search window shrank below its resolution";
  } else {
    result.end_state = EndState::StepLimit;
    result.message = "step limit of " + std::to_string(options.max_steps) + " reached";
  }
  if (searcher.m_traceError != 0) {
    result.message += "; the trace could not be written: ";
    result.message += std::strerror(searcher.m_traceError);
  }
  return result;
}

}  // namespace tovsearch
