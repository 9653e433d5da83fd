#include "tovsearch/minimize/run_checkpoint.h"

namespace tov_detail {

RunState RunIdentity(const tovsearch::Options& o, unsigned seed) {
  RunState r;
  r.problem = o.problem_id;
  r.seed = seed;
  r.points = o.points;
  r.scenario = o.scenario;
  r.maxSteps = o.max_steps;
  r.maxEvaluations = o.max_evaluations;
  r.restarts = o.restarts;
  r.polish = o.polish;
  r.subplex = o.polish_method == tovsearch::PolishMethod::Subplex;
  r.tolerance = o.search_tolerance;
  r.polishLanes = o.polish_lanes;
  r.linePoints = o.line_points;
  r.decrease = o.decrease;
  r.increase = o.increase;
  return r;
}

RunCheckpoint::RunCheckpoint(const tovsearch::Options& options, unsigned seed)
    : m_file(options.checkpoint_file),
      m_everySeconds(options.checkpoint_every_seconds),
      m_identity(RunIdentity(options, seed)),
      m_lastSave(std::chrono::steady_clock::now()) {}

void RunCheckpoint::Keep(const CTovSearcher& searcher, const RunPlace& place) {
  m_search = CheckpointAccess::Read(searcher);
  m_run = m_identity;
  m_run.phase = place.phase;
  m_run.stepsBefore = place.stepsBefore;
  m_run.evaluations = place.budget.evaluations();
  const StallRule::Memory stall = place.rule.memory();
  m_run.ruleSeen = stall.seen;
  m_run.ruleSince = stall.since;
  m_run.ruleReference = stall.reference;
  const RestartRule::Memory restarts = place.restartRule.memory();
  m_run.restartSince = restarts.since;
  m_run.restartHas = restarts.has;
  m_run.restartReference = restarts.reference;
  m_run.restartGainAt = restarts.gainAt;
  m_run.hasBest = place.budget.has_best();
  m_run.bestValue = place.budget.best_value();
  m_run.bestX = place.budget.best_x();
  m_run.hasKept = !place.out.x.empty();
  m_run.keptValue = place.out.value;
  m_run.keptX = place.out.x;
  KeepKinds(place.budget);
  m_kept = true;
  m_saved = false;
}

void RunCheckpoint::AtPhaseStart(const CTovSearcher& searcher, const RunPlace& place) {
  if (enabled()) Keep(searcher, place);
}

void RunCheckpoint::AtStep(const CTovSearcher& searcher, const RunPlace& place, bool phaseEnds) {
  if (!enabled()) return;
  Keep(searcher, place);
  if (phaseEnds) m_search.maxSteps = m_search.steps;
  const auto now = std::chrono::steady_clock::now();
  if (m_everySeconds > 0 &&
      std::chrono::duration<double>(now - m_lastSave).count() < m_everySeconds) {
    return;
  }
  m_lastSave = now;
  Save();
}

void RunCheckpoint::AtFinishedResume(const CTovSearcher& searcher, const RunState& run) {
  if (!enabled()) return;
  m_search = CheckpointAccess::Read(searcher);
  m_run = run;
  m_budget = nullptr;  // the loaded cache is the one to save
  m_kept = true;
  m_saved = false;
}

void RunCheckpoint::AtEnd(bool finished, const Budget& budget, const HybridOutcome& out) {
  if (!enabled() || !m_kept) return;
  if (finished) {
    m_run.finished = true;
    m_run.evaluations = budget.evaluations();
    m_run.hasBest = budget.has_best();
    m_run.bestValue = budget.best_value();
    m_run.bestX = budget.best_x();
    m_run.hasKept = !out.x.empty();
    m_run.keptValue = out.value;
    m_run.keptX = out.x;
    m_run.phase = out.restarts;
    m_run.steps = out.steps;
    m_run.converged = out.converged;
    m_run.convergedBy = static_cast<int>(out.convergedBy);
    m_run.stepLimit = out.stepLimit;
    KeepKinds(budget);
    m_saved = false;
  }
  if (!m_saved) Save();
}

void RunCheckpoint::KeepKinds(const Budget& budget) {
  const ArgumentKinds& kinds = budget.kinds();
  m_run.kinds.clear();
  if (!kinds.plain()) {
    for (const ArgumentKind k : kinds.kinds()) m_run.kinds.push_back(static_cast<int>(k));
  }
  // The cache only grows: its first points are those of this moment, read when saved.
  m_budget = &budget;
  m_cached = budget.cached();
}

void RunCheckpoint::Save() {
  if (m_budget != nullptr) m_run.cache = m_budget->CachedRows(m_cached);
  std::string reason;
  const int code = WriteCheckpoint(m_file, CheckpointText(m_search, &m_run), &reason);
  m_saved = code == 0;
  if (code != 0 && m_error == 0) {
    m_error = code;
    m_reason = reason;
  }
}

}  // namespace tov_detail
