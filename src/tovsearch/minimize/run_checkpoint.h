// A Minimize run's checkpoints: its state at step boundaries, saved at most every
// Options::checkpoint_every_seconds, and once more when the run ends, so that the file always
// holds the last step boundary, or the outcome of a run that ended by itself. A save that fails
// is reported, never fatal: the run goes on.
#ifndef TOVSEARCH_MINIMIZE_RUN_CHECKPOINT_H_
#define TOVSEARCH_MINIMIZE_RUN_CHECKPOINT_H_

#include <chrono>
#include <string>

#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/checkpoint/run_state.h"
#include "tovsearch/minimize.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/minimize/hybrid.h"
#include "tovsearch/minimize/restart_rule.h"
#include "tovsearch/minimize/stop_rule.h"

namespace tov_detail {

// What makes the run: the problem's name, the seed and the options that shape the result.
RunState RunIdentity(const tovsearch::Options& options, unsigned seed);

// Where a run stands, for its checkpoint: search phase `phase`, after `stepsBefore` steps of
// the phases before, with the budget's count and best point and the point the phases kept.
struct RunPlace {
  int phase;
  int stepsBefore;
  const Budget& budget;
  const StallRule& rule;
  const RestartRule& restartRule;
  const HybridOutcome& out;
};

class RunCheckpoint {
 public:
  RunCheckpoint(const tovsearch::Options& options, unsigned seed);

  bool enabled() const { return !m_file.empty(); }
  // The state at the start of a search phase (its searcher set up, not yet run): kept for the
  // end of the run.
  void AtPhaseStart(const CTovSearcher& searcher, const RunPlace& place);
  // The state after a step: kept, and saved when due.
  // `phaseEnds`: the stall rule ends the phase at this step; it is kept with its step limit
  // lowered to the steps made, so that a resume ends it at once.
  void AtStep(const CTovSearcher& searcher, const RunPlace& place, bool phaseEnds);
  // A resumed run that had ended by itself: its record as it was loaded.
  void AtFinishedResume(const CTovSearcher& searcher, const RunState& run);
  // The run has ended. A run that ended by itself (`finished`: its budget, its restarts, its
  // windows) is saved with its outcome, to be given again by a resume without running; any
  // other (a stop, the time limit, an exception) with its last step boundary, unless that is
  // saved already.
  void AtEnd(bool finished, const Budget& budget, const HybridOutcome& out);

  // errno of the first save that failed, 0 when none, and its reason.
  int error() const { return m_error; }
  const std::string& reason() const { return m_reason; }

 private:
  void Keep(const CTovSearcher& searcher, const RunPlace& place);
  void Save();
  // The kinds and the cached points of the moment.
  void KeepKinds(const Budget& budget);

  std::string m_file;
  double m_everySeconds;
  RunState m_identity;
  std::chrono::steady_clock::time_point m_lastSave;
  SearchState m_search;  // the last state kept
  RunState m_run;
  const Budget* m_budget = nullptr;  // whose first m_cached cached points the state has
  std::size_t m_cached = 0;
  bool m_kept = false;
  bool m_saved = false;  // the last state kept is on the disk
  int m_error = 0;
  std::string m_reason;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_RUN_CHECKPOINT_H_
