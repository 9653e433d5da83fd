#include "tovsearch/minimize/hybrid.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "tovsearch/evaluate/evaluator_access.h"
#include "tovsearch/minimize/centre_probe.h"
#include "tovsearch/minimize/cma_phase.h"
#include "tovsearch/minimize/coordinate_scan.h"
#include "tovsearch/minimize/phase_plan.h"
#include "tovsearch/minimize/polish_phase.h"
#include "tovsearch/minimize/restart_rule.h"
#include "tovsearch/minimize/restarts.h"
#include "tovsearch/minimize/resume.h"
#include "tovsearch/minimize/round.h"
#include "tovsearch/minimize/round_widths.h"
#include "tovsearch/minimize/run_checkpoint.h"
#include "tovsearch/minimize/stop_rule.h"
#include "tovsearch/minimize/warm_start.h"
#include "tovsearch/tovsearch.h"

namespace tov_detail {

namespace {

using tovsearch::Options;

// The caller's progress function, after a search step or a strategy generation: false from it
// stops the run, an exception from it ends the run with that exception.
void ReportProgress(const Options& options, int steps, Budget& budget) {
  if (!options.progress) return;
  const tovsearch::Progress p{
      steps, budget.evaluations(),
      budget.has_best() ? budget.best_value() : std::numeric_limits<double>::quiet_NaN(),
      std::span<const double>(budget.best_x())};
  try {
    if (!options.progress(p)) budget.Stop(Budget::Reason::kStopped);
  } catch (...) {
    budget.Fail(std::current_exception());
  }
}

// What the run does after every step of a search phase, on the run's thread: the caller's
// progress function, the stall rule and the step's state for the checkpoint. OnStep's answer
// is the searcher's to act on: 0 ends the phase at this step (the stall rule fired), before its
// next step, so no evaluation is wasted.
struct PhaseHook {
  Budget* budget;
  CTovSearcher* searcher;
  const Options* options;
  StallRule* rule;
  const RestartRule* restartRule;
  int stepsBefore;
  bool stalled;
  int phase;
  HybridOutcome* out;
  RunCheckpoint* checkpoint;

  static int OnStep(void* context) {
    PhaseHook& hook = *static_cast<PhaseHook*>(context);
    CTovSearcher& s = *hook.searcher;
    Budget& budget = *hook.budget;
    ReportProgress(*hook.options, hook.stepsBefore + s.m_steps, budget);
    // With integers alone there is no polish to take over: the search goes on until its
    // windows close on the grid.
    const bool ends = !budget.kinds().all_integer() && hook.rule->Stalled(s.m_minFun);
    if (ends) hook.stalled = true;
    if (!budget.kinds().plain()) budget.kinds().HoldWindows(s);
    try {
      hook.checkpoint->AtStep(
          s, {hook.phase, hook.stepsBefore, budget, *hook.rule, *hook.restartRule, *hook.out},
          ends);
    } catch (...) {
      budget.Fail(std::current_exception());  // out of memory: a failed save is not thrown
    }
    return ends ? 0 : 1;
  }
};

// The kept point: the best the phases ended on, by the one best-point rule. A search's centre
// may lie a rounding outside the box; f saw it moved onto the box, and so does the caller.
// The point kept is the caller's x (an integer argument's rounded value).
void Offer(HybridOutcome& out, const Budget& budget, const double* x, double value) {
  std::vector<double> room;
  const double* at = budget.UserPoint(x, room);
  const std::span<const double> point(at, static_cast<unsigned>(budget.size()));
  if (!Beats(value, point, !out.x.empty(), out.value, out.x)) return;
  out.x.assign(point.begin(), point.end());
  out.value = value;
}

// The evaluations a search phase's searcher may make in all: those it has made and those the
// budget has left; 0 (no limit) without a budget.
int CallLimit(long long left, int made) {
  if (left == LLONG_MAX) return 0;
  const long long limit = left + made;
  return limit < INT_MAX ? static_cast<int>(limit) : INT_MAX;
}

struct Box {
  std::vector<double> lower, upper;
};

// The strategy phase's stream: the phase's seed, spread over 64 bits.
std::uint64_t StrategySeed(unsigned seed, int phase) {
  return (static_cast<std::uint64_t>(PhaseSeed(seed, phase)) << 32) ^ 0x9e3779b97f4a7c15ULL;
}

// The searcher of search phase `phase`: a copy of `saved` (which keeps the mark that its next
// Find continues the saved run, and its own run parameters), else a fresh one.
void SetUpSearcher(CTovSearcher& searcher, const Box& box, const Options& options, unsigned seed,
                   int phase, const CTovSearcher* saved, int linePoints, Budget& budget) {
  if (saved != nullptr) {
    searcher = *saved;
  } else {
    for (std::size_t i = 0; i < box.lower.size(); ++i) {
      if (searcher.AddArg(box.lower[i], box.upper[i]) == 0) throw std::bad_alloc();
    }
    searcher.m_seed = PhaseSeed(seed, phase);
    searcher.m_scenario = options.scenario;
    searcher.m_maxPoints = PhasePoints(options.points, phase);
    searcher.m_maxSteps =
        PhaseSteps(options.max_steps, phase, static_cast<int>(box.lower.size()),
                   QuickFirst(options.polish, options.restarts, options.search_tolerance));
    searcher.m_decrease = options.decrease;
    searcher.m_increase = options.increase;
  }
  if (budget.batched()) {
    searcher.m_batchFun = Budget::CallBatch;
  } else {
    searcher.m_funCtx = Budget::Call;
  }
  searcher.m_context = &budget;
  searcher.m_threads = options.threads;
  searcher.m_linePoints = linePoints;
  searcher.m_yieldMs = 0;
  // A saved searcher's limit was what the budget had left when its phase began: taken again
  // from what the budget has left now, it cannot outlast the budget.
  // A cached run's searcher counts the points it asked for, the budget only those evaluated:
  // its saved limit is the one its phase began with, and already within what is left.
  if (saved == nullptr || !budget.kinds().all_integer()) {
    searcher.m_maxCalls = CallLimit(budget.remaining(), searcher.m_calls);
  }
  if (!options.trace_file.empty()) {
    searcher.m_log = 1;
    searcher.m_logName = options.trace_file.c_str();
  }
}

// One search phase; its best point is offered to `out`. True when it has one.
bool RunSearchPhase(CTovSearcher& searcher, const Options& options, int phase,
                    const RunState* resumed, Budget& budget, const RestartRule& restartRule,
                    HybridOutcome& out, RunCheckpoint& checkpoint) {
  const int n = static_cast<int>(searcher.m_args.size());
  StallRule rule(options.search_tolerance, n, phase,
                 Budgeted(options.max_evaluations, options.max_seconds));
  if (resumed != nullptr)
    rule.Restore({resumed->ruleSeen, resumed->ruleSince, resumed->ruleReference});
  PhaseHook hook{&budget,   &searcher, &options, &rule, &restartRule,
                 out.steps, false,     phase,    &out,  &checkpoint};
  checkpoint.AtPhaseStart(searcher, {phase, out.steps, budget, rule, restartRule, out});
  _ThreadInfo info{};
  // A phase saved after its stall rule fired ends at once, as it did: the checkpoint holds
  // its step limit lowered to the steps it made.
  if (resumed != nullptr && searcher.m_maxSteps < options.max_steps) hook.stalled = true;
  searcher.m_stepHook = PhaseHook::OnStep;
  searcher.m_stepContext = &hook;
  searcher.Find(&info);
  searcher.m_stepHook = nullptr;
  searcher.m_stepContext = nullptr;

  out.steps += searcher.m_steps;
  out.restarts = phase;
  if (out.traceError == 0) out.traceError = searcher.m_traceError;
  out.converged = hook.stalled || info.state == STATE_CONVERGED;
  out.convergedBy = hook.stalled ? Convergence::kStalled : Convergence::kWindows;
  out.stepLimit = !out.converged && searcher.m_steps >= options.max_steps;
  const CTovPoint& centre = searcher.m_center;
  const bool hasCentre = centre.m_count == n && !std::isnan(centre.m_value);
  if (hasCentre) Offer(out, budget, centre.m_args, centre.m_value);
  return hasCentre;
}

// The polish of the search phase; its best point is offered to `out`.
void RunPolish(const CTovSearcher& searcher, const Box& box, const Options& options, int lanes,
               bool strategyPhases, Budget& budget, Round& round, HybridOutcome& out) {
  const PolishOutcome polish =
      RunPolishPhase(searcher, box.lower, box.upper, options, lanes, strategyPhases, budget, round);
  if (polish.best.has) Offer(out, budget, polish.best.x.data(), polish.best.value);
  out.converged = true;  // at its tolerance, or at its own evaluation limit: by itself either way
  out.convergedBy = polish.converged ? Convergence::kPolish : Convergence::kPolishLimit;
  out.stepLimit = false;
}

// A strategy phase; its best point is offered to `out`. It has no step boundaries: a run
// stopped in it resumes from the last step of the search phase before, and makes it again
// (from the same best point: the budget's, which the resume restores).
void RunStrategy(const Box& box, const Options& options, unsigned seed, int phase,
                 const PhasePlan& plan, Round& round, Budget& budget, HybridOutcome& out) {
  CmaTask task{box.lower,
               box.upper,
               plan.Population(phase),
               plan.Step(phase),
               StrategySeed(seed, phase),
               [&] { ReportProgress(options, out.steps, budget); }};
  std::vector<double> start;  // the best point in the search's coordinates
  if (plan.StartsAtBest(phase) && budget.has_best()) {
    const ArgumentKinds& kinds = budget.kinds();
    start = kinds.plain() ? budget.best_x() : kinds.ToSearch(budget.best_x());
    task.start = start;
  }
  const CmaOutcome cma = RunCmaPhase(task, round);
  if (cma.best.has) Offer(out, budget, cma.best.x.data(), cma.best.value);
  out.restarts = phase;
  out.converged = cma.stop != CmaStop::kRound;
  out.convergedBy = Convergence::kStrategy;
  out.stepLimit = false;
}

// The coordinate scan from the run's best point, then a polish from the scan's lowest points;
// both offered to `out`. Like a strategy phase it has no step boundaries: a run stopped in it
// resumes from the last step of the search phase before.
void RunScan(const Box& box, const Options& options, int phase, const PhasePlan& plan, Round& round,
             Budget& budget, HybridOutcome& out) {
  out.restarts = phase;
  if (!budget.has_best()) return;
  // Its lowest points start the polish, as many as a search phase's polish has searches.
  const int lanes =
      PhaseWidths(options, static_cast<int>(box.lower.size()), phase, plan.has_strategy()).lanes;
  const ScanTask task{box.lower,
                      box.upper,
                      budget.best_x(),
                      budget.best_value(),
                      [&] { ReportProgress(options, out.steps, budget); },
                      lanes};
  const ScanOutcome scan = RunCoordinateScan(task, round);
  if (!scan.best.has) return;
  Offer(out, budget, scan.best.x.data(), scan.best.value);
  out.converged = true;
  out.convergedBy = Convergence::kScan;
  out.stepLimit = false;
  if (scan.cut || !options.polish) return;
  // From the grid's spacing on: the zooms narrowed each coordinate within it.
  std::vector<std::vector<double>> starts;
  for (const BestPoint& p : scan.lowest) starts.push_back(p.x);
  const int n = static_cast<int>(box.lower.size());
  const PolishOutcome polish =
      PolishFromPoints(starts, scan.step, box.lower, box.upper,
                       PolishKind(options.polish_method, n, plan.has_strategy()),
                       PolishLimit(n, budget, plan.has_strategy()), budget, round);
  if (polish.best.has) Offer(out, budget, polish.best.x.data(), polish.best.value);
  out.convergedBy = polish.converged ? Convergence::kPolish : Convergence::kPolishLimit;
}

// The centre probe from the warm start's best point, or the box's centre; its best point is
// offered to `out` and becomes the first search's start.
void ProbeTheCentre(const Box& box, const Options& options, Round& round, Budget& budget,
                    WarmStart& warm, HybridOutcome& out) {
  const BestPoint probe =
      RunCentreProbe(box.lower, box.upper, warm.best().x, options, budget, round);
  if (probe.has) Offer(out, budget, probe.x.data(), probe.value);
  warm.Offer(probe);
}

// Takes up where a saved run stood: the budget's count and best point, the kept point, the
// steps. A run that had ended by itself gives its outcome again.
int Restore(const SavedRun& saved, Budget& budget, RestartRule& restartRule, HybridOutcome& out) {
  const RunState& r = saved.run;
  budget.Restore(r.evaluations, r.hasBest, r.bestValue, r.bestX, r.cache);
  restartRule.Restore({r.restartSince, r.restartHas, r.restartReference, r.restartGainAt});
  if (r.hasKept) {
    out.x = r.keptX;
    out.value = r.keptValue;
  }
  out.steps = r.finished ? r.steps : r.stepsBefore;
  out.restarts = r.phase;
  out.converged = r.converged;
  out.convergedBy = static_cast<Convergence>(r.convergedBy);
  out.stepLimit = r.stepLimit;
  return r.phase;
}

bool Ended(const Budget& budget) {
  return budget.reason() != Budget::Reason::kNone || budget.remaining() == 0;
}

}  // namespace

HybridOutcome RunHybrid(std::span<const tovsearch::Bound> bounds, const Options& options,
                        unsigned seed, Budget& budget, const SavedRun* saved) {
  Box box;
  for (const tovsearch::Bound& b : bounds) {
    box.lower.push_back(b.lower);
    box.upper.push_back(b.upper);
  }
  const int n = static_cast<int>(bounds.size());
  const int restartsAllowed = RestartsAllowed(options.restarts);
  const bool byRule =
      RestartsByRule(options.restarts, options.max_evaluations, options.max_seconds);
  RestartRule restartRule(n);
  HybridOutcome out;
  RunCheckpoint checkpoint(options, seed);
  const int firstPhase = saved != nullptr ? Restore(*saved, budget, restartRule, out) : 0;
  // A resumed run holds what its warm start and its centre probe gave; a new one starts from
  // them.
  std::optional<WarmStart> warm =
      saved == nullptr ? std::optional<WarmStart>(std::in_place, options, budget) : std::nullopt;

  if (saved != nullptr && saved->run.finished) {
    checkpoint.AtFinishedResume(saved->searcher, saved->run);
  } else {
    // One evaluator for the whole run, lent to every search phase: its threads start once.
    Evaluator evaluator(EvaluatorOwner::kLender);
    Round round(budget, evaluator, options.threads, n);
    const PhasePlan plan(options, budget.kinds());
    if (warm && options.polish && plan.ProbesTheCentre() && !Ended(budget)) {
      ProbeTheCentre(box, options, round, budget, *warm, out);
    }
    for (int phase = firstPhase;; ++phase) {
      if (plan.IsStrategy(phase)) {
        RunStrategy(box, options, seed, phase, plan, round, budget, out);
        if (Ended(budget)) break;
      } else if (plan.IsScan(phase)) {
        RunScan(box, options, phase, plan, round, budget, out);
        if (Ended(budget)) break;
      } else {
        // A phase saved before its first step starts afresh.
        const bool resumed =
            saved != nullptr && phase == firstPhase && !saved->searcher.m_points.empty();
        const RoundWidths widths = PhaseWidths(options, n, phase, plan.has_strategy());
        CTovSearcher searcher;
        SetUpSearcher(searcher, box, options, seed, phase, resumed ? &saved->searcher : nullptr,
                      widths.linePoints, budget);
        EvaluatorAccess::Lend(searcher, evaluator);
        if (phase == 0 && warm) warm->Seed(searcher);
        const bool hasCentre =
            RunSearchPhase(searcher, options, phase, resumed ? &saved->run : nullptr, budget,
                           restartRule, out, checkpoint);
        if (Ended(budget)) break;
        if (options.polish && hasCentre) {
          RunPolish(searcher, box, options, widths.lanes, plan.has_strategy(), budget, round, out);
          if (Ended(budget)) break;
        }
      }
      // The rule keeps count with a budget too, so that a resume without one goes on as such
      // a run would.
      restartRule.Record(!out.x.empty(), out.value, budget.evaluations());
      if (phase >= restartsAllowed) break;
      // An all-integer run's points come from its cache for free, so its budget alone may never
      // end its restarts, nor can evaluations: the rule's patience in phases does.
      const bool spent = budget.kinds().all_integer()
                             ? restartRule.PhasesSpent()
                             : byRule && restartRule.EvaluationsSpent(budget.evaluations());
      if (spent) {
        out.converged = true;
        out.convergedBy = Convergence::kRestarts;
        out.stepLimit = false;
        break;
      }
    }
  }
  const RestartRule::Memory rule = restartRule.memory();
  out.restartsWithoutGain = rule.since;
  out.evaluationsWithoutGain = budget.evaluations() - rule.gainAt;
  checkpoint.AtEnd(budget.reason() == Budget::Reason::kNone, budget, out);
  out.checkpointError = checkpoint.error();
  out.checkpointReason = checkpoint.reason();
  return out;
}

}  // namespace tov_detail
