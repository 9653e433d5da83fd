#include "tovsearch/minimize/hybrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "tovsearch/minimize/restarts.h"
#include "tovsearch/minimize/stop_rule.h"
#include "tovsearch/polish/local_method.h"
#include "tovsearch/tovsearch.h"

namespace tov_detail {

namespace {

using tovsearch::Options;

// The polish stops when its steps change the point by less than this, relative: far below the
// accuracy a search reaches, and cheap for BOBYQA once its model is good.
constexpr double kPolishTolerance = 1e-8;
// Its first steps: a part of the search's last windows, which measure the basin it found (on
// the quality benchmark a tenth solved 86% of the runs, a quarter 82%, a half 77%).
constexpr double kPolishStepOfWindow = 0.1;
// BOBYQA's work and memory grow with the square of the arguments: beyond this many the
// search goes on alone.
constexpr int kMaxPolishArguments = 100;
// Evaluations one polish may make, per argument plus one, when no budget bounds it.
constexpr long long kPolishEvaluationsPerArgument = 200;

// After every step of a search phase the searcher posts to the record's queue; this hook, on the
// run's thread, takes the posts, calls the caller's progress function, and ends the phase when
// the stall rule says so, by lowering the step limit to the steps made: the run's loop tests
// that limit before its next step, so no evaluation is wasted.
struct PhaseHook {
  CTovMessageQueue* queue;
  Budget* budget;
  CTovSearcher* searcher;
  const Options* options;
  StallRule* rule;
  int stepsBefore;
  bool stalled;

  static void OnPost(void* context) {
    PhaseHook& hook = *static_cast<PhaseHook*>(context);
    TovMessage message{};
    while (hook.queue->Get(&message, 0) == 1) {
      if (message.message != WM_SEARCH_NOTIFY || message.wParam != NOTIFY_STEP) continue;
      CTovSearcher& s = *hook.searcher;
      Budget& budget = *hook.budget;
      if (hook.options->progress) {
        const tovsearch::Progress p{
            hook.stepsBefore + s.m_steps, budget.evaluations(),
            budget.has_best() ? budget.best_value() : std::numeric_limits<double>::quiet_NaN(),
            std::span<const double>(budget.best_x())};
        try {
          if (!hook.options->progress(p)) budget.Stop(Budget::Reason::kStopped);
        } catch (...) {
          budget.Fail(std::current_exception());
        }
      }
      if (hook.rule->Stalled(s.m_minFun)) {
        hook.stalled = true;
        s.m_maxSteps = s.m_steps;
      }
    }
  }
};

struct Polish {
  Budget* budget = nullptr;
  int n = 0;
  bool found = false;
  double value = 0.0;
  std::vector<double> x;

  long long limit = 0;  // evaluations this polish may make
  long long made = 0;

  static bool Evaluate(const double* x, double* value, void* context) {
    Polish& p = *static_cast<Polish*>(context);
    if (p.made >= p.limit || !p.budget->TryEvaluate(x, value)) return false;
    ++p.made;
    if (!std::isnan(*value) && (!p.found || *value < p.value)) {
      p.found = true;
      p.value = *value;
      p.x.assign(x, x + p.n);
    }
    return true;
  }
};

// The kept point: the first search's best (so that a plain run gives the searcher's own
// result, ties included), then anything strictly better.
void Offer(HybridOutcome& out, const double* x, int n, double value) {
  if (std::isnan(value) || (!out.x.empty() && !(value < out.value))) return;
  out.x.assign(x, x + n);
  out.value = value;
}

}  // namespace

HybridOutcome RunHybrid(std::span<const tovsearch::Bound> bounds, const Options& options,
                        unsigned seed, Budget& budget) {
  const int n = static_cast<int>(bounds.size());
  std::vector<double> lower(static_cast<unsigned>(n));
  std::vector<double> upper(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    lower[static_cast<unsigned>(i)] = bounds[static_cast<unsigned>(i)].lower;
    upper[static_cast<unsigned>(i)] = bounds[static_cast<unsigned>(i)].upper;
  }
  const int restartsAllowed = RestartsAllowed(options.restarts, options.max_evaluations);
  HybridOutcome out;

  for (int phase = 0;; ++phase) {
    CTovSearcher searcher;
    for (int i = 0; i < n; ++i) {
      if (searcher.AddArg(lower[static_cast<unsigned>(i)], upper[static_cast<unsigned>(i)]) == 0) {
        throw std::bad_alloc();
      }
    }
    if (budget.batched()) {
      searcher.m_batchFun = Budget::CallBatch;
    } else {
      searcher.m_funCtx = Budget::Call;
    }
    searcher.m_context = &budget;
    searcher.m_threads = options.threads;
    searcher.m_yieldMs = 0;
    searcher.m_seed = PhaseSeed(seed, phase);
    searcher.m_scenario = options.scenario;
    searcher.m_maxPoints = PhasePoints(options.points, phase);
    searcher.m_maxSteps = options.max_steps;
    searcher.m_decrease = options.decrease;
    searcher.m_increase = options.increase;
    const long long left = budget.remaining();
    if (left != LLONG_MAX) searcher.m_maxCalls = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
    if (!options.trace_file.empty()) {
      searcher.m_log = 1;
      searcher.m_logName = options.trace_file.c_str();
    }

    CTovMessageQueue queue(16);
    StallRule rule(options.search_tolerance);
    PhaseHook hook{&queue, &budget, &searcher, &options, &rule, out.steps, false};
    _ThreadInfo info{};
    info.hWnd = &queue;
    queue.SetNotify(PhaseHook::OnPost, &hook);
    searcher.Find(&info);
    queue.SetNotify(nullptr, nullptr);

    out.steps += searcher.m_steps;
    out.restarts = phase;
    if (out.traceError == 0) out.traceError = searcher.m_traceError;
    out.converged = hook.stalled || info.state == STATE_CONVERGED;
    out.stepLimit = !out.converged && searcher.m_steps >= options.max_steps;
    const CTovPoint& centre = searcher.m_center;
    const bool hasCentre = centre.m_count == n && !std::isnan(centre.m_value);
    if (hasCentre) Offer(out, centre.m_args, n, centre.m_value);
    if (budget.reason() != Budget::Reason::kNone || budget.remaining() == 0) break;

    if (options.polish && hasCentre && n <= kMaxPolishArguments) {
      std::vector<double> x(centre.m_args, centre.m_args + n);
      std::vector<double> step(static_cast<unsigned>(n));
      for (int i = 0; i < n; ++i) {
        const CTovArg& arg = *searcher.m_args[static_cast<unsigned>(i)];
        step[static_cast<unsigned>(i)] = kPolishStepOfWindow * arg.m_width;
      }
      Polish polish;
      polish.budget = &budget;
      polish.n = n;
      polish.limit = kPolishEvaluationsPerArgument * (n + 1);
      const LocalKind kind = options.polish_method == tovsearch::PolishMethod::Subplex
                                 ? LocalKind::kSubplex
                                 : LocalKind::kBobyqa;
      const LocalOutcome local =
          LocalMinimize(kind, n, lower.data(), upper.data(), x.data(), step.data(),
                        kPolishTolerance, Polish::Evaluate, &polish);
      if (polish.found) Offer(out, polish.x.data(), n, polish.value);
      out.converged = local.converged;
      out.stepLimit = false;
      if (budget.reason() != Budget::Reason::kNone || budget.remaining() == 0) break;
    }
    if (phase >= restartsAllowed) break;
  }
  return out;
}

}  // namespace tov_detail
