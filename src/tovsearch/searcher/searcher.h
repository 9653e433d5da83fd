// The searcher: one minimisation problem (arguments, objective, run parameters), the adaptive
// random search that runs on it, and its outcome.
#ifndef TOVSEARCH_SEARCHER_SEARCHER_H_
#define TOVSEARCH_SEARCHER_SEARCHER_H_

#include <vector>

#include "tovsearch/export.h"
#include "tovsearch/linesearch/gradient.h"
#include "tovsearch/linesearch/min_on_line.h"
#include "tovsearch/log/file_log.h"
#include "tovsearch/model/arg.h"
#include "tovsearch/model/point.h"
#include "tovsearch/searcher/thread_info.h"

namespace tov_detail {
class Evaluator;
class EvaluatorAccess;
class CheckpointAccess;
}  // namespace tov_detail

// Thread-safety: a searcher is used by one thread at a time (the one in Find); with m_threads
// > 1 it calls the objective from several threads at once, so the objective must then be safe
// to call concurrently. Searchers on different threads are independent.
class TOVSEARCH_EXPORT CTovSearcher {
 public:
  CTovSearcher();
  // Copies are deep: the copy owns copies of the arguments, points and best point; its log
  // starts closed, and it starts its own threads when it needs them.
  CTovSearcher(const CTovSearcher& other);
  CTovSearcher& operator=(const CTovSearcher& other);
  virtual ~CTovSearcher();

  // Appends an argument with range [min, max] (reversed bounds collapse to min). 0, and
  // nothing added, when a bound is not finite, the width overflows, storage fails, or the
  // searcher already holds points (call ClearAll first).
  int AddArg(double min, double max);
  // Destroys the arguments and points and resets the run parameters and the objective fields;
  // the best point, the log settings, the comment and the seed stay.
  void ClearAll();
  // Runs the search (continuing the last one if points exist); 1 when the best value changed.
  // An exception thrown by the objective propagates to the caller once the run is tidied up:
  // the trace this call opened is closed, the initial points exist all or not at all, m_calls
  // counts the evaluations that returned, and a later Find or ClearAll works as usual.
  int Find(_ThreadInfo* info);
  // Appends a report of the problem, the settings and the outcome to `fileName`.
  void WriteResalt(_ThreadInfo* info, const char* fileName);

  // The objective. For a batch of points (the initial points, a step) m_batchFun is used when
  // set, else m_funCtx, else m_fun; for one point (the line search) m_funCtx, else m_fun, else
  // m_batchFun with a count of 1. Find does nothing when none is set.
  FunPtr m_fun;                      // the objective
  FunCtxPtr m_funCtx;                // the objective with the host's data, m_context
  void* m_context;                   // passed to m_funCtx and m_batchFun, borrowed
  BatchFunPtr m_batchFun;            // evaluates a whole batch in one call
  CTovPoint m_center;                // best point found, with its value
  double m_minFun;                   // best value found; 1.7e308 before any
  std::vector<CTovArg*> m_args;      // the arguments, owned, in the order they were added
  std::vector<CTovPoint*> m_points;  // the sample points, owned, made by the first run
  CTovGradient m_gradient;           // direction estimate of the gradient step (scenario 2)
  CTovMinOnLine m_minOnLine;         // line minimiser of the gradient step (scenario 2)
  int m_steps;                       // steps completed in the current or last run
  int m_maxSteps;                    // step limit
  int m_maxPoints;                   // sample points per step
  int m_calls;                       // evaluations in the current or last run (stops at INT_MAX)
  int m_scenario;                    // 0 fixed windows, 1 adaptive windows, 2 with line search
  double m_decrease;                 // window factor after a step without improvement
  double m_increase;                 // window factor after an improving step
  const char* m_logName;             // trace file name, borrowed
  const char* m_comment;             // the report's comment, borrowed
  int m_log;                         // trace on (nonzero) or off
  CTovFileLog m_fileLog;             // writes the trace and the report
  unsigned int m_seed;               // 0: seed from the clock; else the generator's seed
  // Threads that evaluate a step's points, this one included: 0 or 1 this thread only, N > 1
  // N threads, -1 the hardware threads (this one only when unknown); others count as 0. The
  // draws, values, counts and trace are the same for every thread count. Without m_batchFun.
  int m_threads;
  // The pause after each step and each new minimum of a step when a record is passed, in
  // milliseconds (1 after construction, so a window's thread can repaint); 0: none.
  int m_yieldMs;
  // The evaluations one Find may make; 0: no limit. A batch is cut to the points that fit, in
  // point order; the run ends when the limit is spent (a step cut short is not taken, nor a
  // line search cut short, and the record's state is left alone).
  int m_maxCalls;
  // errno of the first failure to open, write, flush or close the trace in the last Find, and
  // the report in the last WriteResalt; 0 when none (set by those calls, read after them).
  int m_traceError;
  int m_reportError;
  // Points per round of scenario 2's line search: 0 or 1 Brent's method, one point at a time;
  // k > 1 a section search that evaluates k points along the line at once (by m_batchFun or
  // the m_threads threads), more evaluations in far fewer rounds. The same for every thread
  // count. A run parameter, like m_threads.
  int m_linePoints;
  // Called on the run's thread after every step the run counts (after that step's posts), with
  // m_stepContext: 0 from it ends the run there, as the step limit would; null: none. A run
  // parameter, like m_threads.
  int (*m_stepHook)(void* context);
  void* m_stepContext;

  // Square root of the machine precision; 0 until the first run of the process computes it.
  static double m_eps;

 protected:
  // Creates and evaluates the sample points on the first run; 1 success, 0 failure.
  int InitPoints(_ThreadInfo* info);
  // One step of the search; 1 the run may go on, 0 it ends.
  int ResetPoints(_ThreadInfo* info);
  // Scales every window (grow, shrink, or re-centre only) and moves it towards m_center;
  // after a shrink, 0 when every window is below its resolution.
  int ChangeRangeArgs(int improved, int recentre);
  // Scenario 2: line search from the step's best point along the estimated descent direction.
  void GradientStep(const CTovPoint* stepBest, _ThreadInfo* info);
  // The line search by rounds of m_linePoints points, once Init has bound the line: true, with
  // the value at the step found in `value` and its point in m_minOnLine.m_args, when a point of
  // the line beat the step's best; its evaluations in m_minOnLine.m_calls either way.
  bool LineSearchInRounds(double& value);

  // True while m_center holds a best point of the current problem (one coordinate per
  // argument); until then the steps have nothing to compare with or move towards.
  bool m_hasCenter;

 private:
  // Find's work between opening and closing the trace: the initial points, then the steps.
  void Run(_ThreadInfo* info);
  // Gives points [0, count) their values: in turn as drawn when the run is sequential, else by
  // the evaluator after every point is drawn. Adds what returned to m_calls; true on a stop.
  bool EvaluatePoints(int count, bool initial, const _ThreadInfo* info);
  // Gives points[0, count) their values, already placed, as EvaluatePoints does: in turn on this
  // thread, or by the evaluator. `made` counts the evaluations that returned.
  void EvaluatePlaced(CTovPoint* const* points, int count, int& made);
  // The evaluations left under m_maxCalls, or `wanted` when there is no limit.
  int CallsLeft(int wanted) const;
  void DestroyPoints();

  // Made when first needed and owned, or lent (tov_detail::EvaluatorAccess); never copied.
  tov_detail::Evaluator* m_evaluator;
  // The generator's state after the last batch of draws, kept for a checkpoint.
  unsigned int m_drawState;
  // Set by loading a checkpoint: the next Find takes up the generator's state and the counts
  // where the saved run stood, instead of seeding and counting from 0.
  bool m_resume;
  friend class tov_detail::CheckpointAccess;
  friend class tov_detail::EvaluatorAccess;
};

#endif  // TOVSEARCH_SEARCHER_SEARCHER_H_
