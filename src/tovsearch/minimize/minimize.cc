// Minimize: checks the problem, sets up a searcher on the budget's trampoline, runs it and turns
// the outcome into a Result.
#include "tovsearch/minimize.h"
#include "tovsearch/minimize/draw_seed.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/log/number_text.h"
#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/minimize/hybrid.h"
#include "tovsearch/minimize/restart_rule.h"
#include "tovsearch/minimize/restarts.h"
#include "tovsearch/minimize/resume.h"
#include "tovsearch/minimize/stop_rule.h"
#include "tovsearch/minimize/warm_start.h"
#include "tovsearch/platform/atomic_file.h"
#include "tovsearch/tovsearch.h"

namespace tovsearch {

namespace {

using tov_detail::Budget;

std::string Number(double value) { return tov_detail::ShortestText(value); }

void Refuse(const std::string& what) {
  throw std::invalid_argument("tovsearch::Minimize: " + what);
}

void Validate(std::span<const Bound> bounds, const Options& o) {
  if (bounds.empty()) Refuse("no bounds: give one Bound per argument");
  if (bounds.size() > static_cast<std::size_t>(INT_MAX)) Refuse("too many arguments");
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const Bound& b = bounds[i];
    if (!std::isfinite(b.lower) || !std::isfinite(b.upper) || !(b.lower <= b.upper) ||
        !std::isfinite(b.upper - b.lower)) {
      Refuse("bounds[" + std::to_string(i) + "] = {" + Number(b.lower) + ", " + Number(b.upper) +
             "}: need finite lower < upper (or lower == upper to fix the argument)");
    }
  }
  tov_detail::ArgumentKinds{bounds};  // refuses kinds that cannot be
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
  if (o.restarts < -1) {
    Refuse("restarts " + std::to_string(o.restarts) + ": need -1 (automatic), 0 or more");
  }
  if (o.polish_lanes < 0 || o.polish_lanes > kMaxRoundWidth) {
    Refuse("polish_lanes " + std::to_string(o.polish_lanes) +
           ": need 0 (chosen by the run) or 1 to " + std::to_string(kMaxRoundWidth));
  }
  if (o.line_points < 0 || o.line_points > kMaxRoundWidth) {
    Refuse("line_points " + std::to_string(o.line_points) +
           ": need 0 (chosen by the run) or 1 to " + std::to_string(kMaxRoundWidth));
  }
  if (!(o.search_tolerance >= 0.0) || !std::isfinite(o.search_tolerance)) {
    Refuse("search_tolerance " + Number(o.search_tolerance) + ": need 0 (none) or more");
  }
  if (!(o.checkpoint_every_seconds >= 0.0)) {
    Refuse("checkpoint_every_seconds " + Number(o.checkpoint_every_seconds) + ": need 0 or more");
  }
  if (!(o.max_seconds >= 0.0)) {
    Refuse("max_seconds " + Number(o.max_seconds) + ": need 0 (none) or more");
  }
  tov_detail::WarmStart::Validate(bounds, o);
}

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
    case EndState::GridEvaluated:
      return "grid-evaluated";
  }
  return "unknown";
}

namespace {

// Why a run that ended by itself ended, in the words of its last phase.
std::string ConvergedMessage(tov_detail::Convergence how, const Options& options, int n, int phase,
                             double best, const tov_detail::HybridOutcome& run, bool allInteger) {
  switch (how) {
    case tov_detail::Convergence::kWindows:
      return "every search window shrank below its resolution";
    case tov_detail::Convergence::kStalled: {
      const int window = tov_detail::StallRule::Window(
          n, phase, tov_detail::Budgeted(options.max_evaluations, options.max_seconds));
      return "the search stopped improving: its last " +
             (window == 1 ? std::string("step") : std::to_string(window) + " steps") +
             " gained at most " + Number(options.search_tolerance) + " * (1 + |best|)";
    }
    case tov_detail::Convergence::kPolish:
      return "the polish converged: its last steps moved the point by a relative 1e-8 or less";
    case tov_detail::Convergence::kPolishLimit:
      return "the polish made the evaluations one polish may make without a budget";
    case tov_detail::Convergence::kStrategy:
      return "the evolution strategy converged: its steps or its values became too small to "
             "matter";
    case tov_detail::Convergence::kScan:
      return "the coordinate scan went over every coordinate";
    case tov_detail::Convergence::kRestarts:
      return std::to_string(run.restartsWithoutGain) + " restarts in a row" +
             (allInteger ? std::string()
                         : " and " + std::to_string(run.evaluationsWithoutGain) + " evaluations") +
             " found nothing better than " + Number(best) + ": more are unlikely to help";
  }
  return "converged";
}

// Files the run writes, checked before any evaluation: the caller asked for them.
void CheckOutputs(const Options& options) {
  if (!options.trace_file.empty()) {
    // The searcher would run on without a trace it cannot open.
    std::FILE* file = std::fopen(options.trace_file.c_str(), "ae");
    if (file == nullptr) {
      throw std::runtime_error("tovsearch::Minimize: cannot open trace file '" +
                               options.trace_file + "': " + std::strerror(errno));
    }
    std::fclose(file);
  }
  if (!options.checkpoint_file.empty()) {
    std::string error;
    if (tov_platform::CheckReplaceable(options.checkpoint_file, &error) != 0) {
      throw std::runtime_error("tovsearch::Minimize: checkpoint_file '" + options.checkpoint_file +
                               "' cannot be written: " + error);
    }
  }
}

// f at one point, by whichever objective the run has.
double EvaluateOnce(const Budget::Function& f, const Budget::BatchFunction* batch,
                    std::span<const double> x) {
  if (batch == nullptr) return f(x);
  const double* points[1] = {x.data()};
  double value = std::numeric_limits<double>::quiet_NaN();
  (*batch)(std::span<const double* const>(points, 1), static_cast<int>(x.size()),
           std::span<double>(&value, 1));
  return value;
}

// Both entry points: the checks, the run on `budget`'s objective, and the Result.
Result Run(const Budget::Function& f, const Budget::BatchFunction* batch,
           std::span<const Bound> bounds, const Options& options) {
  std::unique_ptr<tov_detail::SavedRun> saved;
  if (!options.resume_file.empty()) {
    saved = tov_detail::LoadRun(tov_detail::ArgumentKinds(bounds), bounds, options);
  }
  CheckOutputs(options);
  if (saved) {
    tov_detail::CheckBestPoint(*saved, options.resume_file, [&](std::span<const double> x) {
      return EvaluateOnce(f, batch, x);
    });
  }

  Result result;
  // A resumed run goes on with its own seed (LoadRun refused another).
  result.seed = saved ? saved->run.seed : options.seed != 0 ? options.seed : tov_detail::DrawSeed();
  result.threads = batch != nullptr ? 1 : tov_detail::ResolveThreads(options.threads);

  Budget budget(f, batch, bounds, options.max_evaluations, options.max_seconds, options.stop);
  // Known in a resumed run as well, so that it goes on as the run never stopped.
  budget.Know(options.evaluated);
  const tov_detail::HybridOutcome run =
      tov_detail::RunHybrid(budget.kinds().search_box(), options, result.seed, budget, saved.get());
  if (budget.error()) std::rethrow_exception(budget.error());

  // The phases' best point, unless a step or line search cut short saw a better one.
  if (!run.x.empty() && (!budget.has_best() || run.value <= budget.best_value())) {
    result.x = run.x;
    result.value = run.value;
  } else if (budget.has_best()) {
    result.x = budget.best_x();
    result.value = budget.best_value();
  }
  result.evaluations = budget.evaluations();
  result.steps = run.steps;
  result.restarts = run.restarts;

  const Budget::Reason reason = budget.reason();
  if (reason == Budget::Reason::kStopped) {
    result.end_state = EndState::Stopped;
    result.message = "stopped by the caller";
  } else if (reason == Budget::Reason::kTimeLimit) {
    result.end_state = EndState::TimeLimit;
    result.message = "time limit of " + Number(options.max_seconds) + " s reached";
  } else if (result.x.empty()) {
    // Whatever else ended it, a run in which no value was a number found nothing.
    result.end_state = EndState::ObjectiveFailed;
    result.message = "no evaluation of the objective gave a number";
  } else if (reason == Budget::Reason::kGrid) {
    result.end_state = EndState::GridEvaluated;
    result.message = "every point of the integer grid was evaluated (" +
                     Number(budget.kinds().grid_points()) + " points): the best is its minimum";
  } else if (options.max_evaluations > 0 && result.evaluations >= options.max_evaluations) {
    result.end_state = EndState::Budget;
    result.message = "evaluation budget of " + std::to_string(options.max_evaluations) + " spent";
  } else if (run.stepLimit) {
    result.end_state = EndState::StepLimit;
    result.message = "step limit of " + std::to_string(options.max_steps) + " reached";
  } else {
    result.end_state = EndState::Converged;
    result.message =
        ConvergedMessage(run.convergedBy, options, budget.kinds().searched(), run.restarts,
                         result.value, run, budget.kinds().all_integer());
  }
  result.trace_error = run.traceError;
  if (run.traceError != 0) {
    result.message += "; the trace could not be written: ";
    result.message += std::strerror(run.traceError);
  }
  result.checkpoint_error = run.checkpointError;
  if (run.checkpointError != 0) {
    result.message += "; the checkpoint could not be saved: ";
    result.message += run.checkpointReason;
  }
  return result;
}

}  // namespace

Result Minimize(std::function<double(std::span<const double>)> f, std::span<const Bound> bounds,
                const Options& options) {
  Validate(bounds, options);
  if (!f) Refuse("no objective");
  return Run(f, nullptr, bounds, options);
}

Result MinimizeBatch(BatchFunction f, std::span<const Bound> bounds, const Options& options) {
  Validate(bounds, options);
  if (!f) Refuse("no objective");
  const Budget::Function none;
  const Budget::BatchFunction counted = [&f](std::span<const double* const> points, int n,
                                             std::span<double> values) {
    f(points, n, values);
    return points.size();
  };
  return Run(none, &counted, bounds, options);
}

Result MinimizeCountedBatch(CountedBatchFunction f, std::span<const Bound> bounds,
                            const Options& options) {
  Validate(bounds, options);
  if (!f) Refuse("no objective");
  const Budget::Function none;
  return Run(none, &f, bounds, options);
}

}  // namespace tovsearch
