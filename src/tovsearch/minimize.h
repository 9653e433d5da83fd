// One call from modern C++: minimise f over a box with the adaptive random search.
//
//   std::vector<tovsearch::Bound> box{{-2, 2}, {-1, 3}};
//   tovsearch::Options options;
//   options.seed = 1;
//   tovsearch::Result r = tovsearch::Minimize(
//       [](std::span<const double> x) { return (1 - x[0]) * (1 - x[0]) + 100 * ...; }, box,
//       options);
//
// Thread-safety: Minimize may run on several threads at once. With Options::threads other than
// 0 or 1, f is called from several threads at once and must be safe for that.
#ifndef TOVSEARCH_MINIMIZE_H_
#define TOVSEARCH_MINIMIZE_H_

#include <functional>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "tovsearch/export.h"

namespace tovsearch {

// The range of one argument, both bounds finite, and its kind. lower < upper, or lower == upper
// for an argument fixed at that value: it is taken out of the search (f sees the value; the
// counts and windows cover the others). An integer argument reaches f only as an integral
// double inside its bounds (non-integral bounds are rounded inward; the local method of the
// polish moves only the real-valued arguments, then a coordinate search on the grid the integers);
// a log-scale argument is searched as log(x) (both bounds > 0); both: searched as log(x),
// rounded in x. A run whose searched arguments are all integers evaluates no point twice (a
// point seen before costs no evaluation), ends (EndState::GridEvaluated) once it has evaluated
// every point of the grid, and ends its restarts by the restart rule (Options::restarts) with a
// budget or a time limit too, since points it has seen cost nothing.
struct Bound {
  double lower, upper;
  bool integer = false;
  bool log_scale = false;
};

// How a run ended. Every layer (the program's exit status and JSON, the Python status) maps
// from this one table:
//   NotRun          "not-run"           no run was made (a default Result)
//   Converged       "converged"         the run ended by itself: the search windows shrank below
//                                       their resolution, the search stopped improving, the
//                                       polish converged, a strategy phase or the coordinate
//                                       scan ended, or restarts stopped finding better values
//                                       (Result::message says which)
//   StepLimit       "step-limit"        Options::max_steps steps were made
//   Budget          "budget"            Options::max_evaluations evaluations were made
//   TimeLimit       "time-limit"        Options::max_seconds passed
//   Stopped         "stopped"           Options::progress returned false or Options::stop fired
//   Interrupted     "interrupted"       the user interrupted the run (Ctrl+C in a front end)
//   ObjectiveFailed "objective-failed"  no evaluation gave a number
//   GridEvaluated   "grid-evaluated"    every argument searched is an integer, and every point
//                                       of their grid was evaluated: the best is the minimum
enum class EndState {
  NotRun,
  Converged,
  StepLimit,
  Budget,
  TimeLimit,
  Stopped,
  Interrupted,
  ObjectiveFailed,
  GridEvaluated
};

TOVSEARCH_EXPORT const char* EndStateName(EndState state);
// The same for a person: "converged", "step limit reached", "evaluation budget spent", ...
TOVSEARCH_EXPORT const char* EndStateText(EndState state);

// The local method of the polish: BOBYQA (quadratic models, for smooth functions: the default)
// or Subplex (simplex searches on subspaces, for functions with kinks, steps or noise).
enum class PolishMethod { Bobyqa, Subplex };

// The default Options::search_tolerance, chosen on the quality benchmark (docs/quality.md).
inline constexpr double kDefaultSearchTolerance = 1e-3;
// The default Options::polish_lanes and Options::line_points: chosen by the run
// (docs/performance.md).
inline constexpr int kDefaultPolishLanes = 0;
inline constexpr int kDefaultLinePoints = 0;
// Their largest value: far more than a local search or a line search can use.
inline constexpr int kMaxRoundWidth = 64;

// What Options::progress sees after every step.
struct Progress {
  int steps;                  // steps completed
  long long evaluations;      // evaluations made so far
  double best_value;          // the best value so far (NaN before any number)
  std::span<const double> x;  // the best point so far; valid during the call only
};

// A point evaluated before the run (an earlier run's history, a design of experiments): its
// coordinates, one per Bound, and its value (NaN: the evaluation failed).
struct EvaluatedPoint {
  std::vector<double> x;
  double value;
};

struct Options {
  int scenario = 2;      // 0 fixed windows, 1 adaptive windows, 2 adaptive with line search
  int points = 20;       // points drawn per step, at least 1
  int max_steps = 1000;  // step limit, 0 or more (0: the initial points only)
  unsigned seed = 0;     // 0: drawn from std::random_device, reported in Result::seed
  int threads = 0;       // threads evaluating a step: 0 or 1 this one, N > 1, -1 all hardware
  double decrease = 0.95, increase = 1.5;  // window factors after a failing / improving step
  long long max_evaluations = 0;           // 0: no budget; else never more evaluations than this
  double max_seconds = 0;                  // 0: no time limit; else seconds of wall time
  // The hybrid. A search phase ends when its best value improved by at most
  // search_tolerance × (1 + |best|) over its last step, or over its last
  // 1 + ceil((n - 50) / 4) steps above 50 arguments (0: only at the step limit or when the
  // windows converge); with max_evaluations or max_seconds, every other phase (the k-th, k odd,
  // the first 0) waits 1.5^k times as many steps. Then a local polish from its best point
  // (`polish`; with BOBYQA above 10 arguments a coordinate search first and BOBYQA only where
  // that did not converge; above 100 arguments the coordinate search alone, whatever
  // polish_method says, since BOBYQA's and Subplex's own work grows with n), then, while
  // `restarts` allows, a fresh search of the whole box with a new stream. With max_evaluations
  // of at least 5,000 per argument (1,000 with integer arguments; 2 to 100 arguments, two of
  // them real), every second phase from the second on (every fourth in 2 arguments) is a
  // CMA-ES run instead, its population doubling from one to the next, and the polish of 3 or
  // more real arguments is L-BFGS on forward-difference gradients where polish_method is
  // BOBYQA (docs/quality.md, "Evolution-strategy phases"). With max_evaluations of at least
  // 2,000 per argument, max_seconds alone or neither, in runs of real arguments alone with
  // none fixed, the third phase is a coordinate scan: from the best point, each argument's
  // whole range on a grid, its best dips zoomed, then a polish (docs/quality.md, "The
  // coordinate scan"), and before the first search a short local search from the centre (or
  // the best point of x0 and evaluated) gives the first search its start. restarts = -1
  // restarts while max_evaluations or max_seconds lasts and, with neither, until at least 6
  // restarts and twice the evaluations made when the best was reached (at least 2,000, at
  // most 100,000; for an all-integer run min(10 + 5n, 60) restarts) have found nothing better
  // than the best by more than 1e-6 × (1 + |best|); such a run of 2 arguments has strategy
  // phases too, every fourth (Result::message says so; docs/quality.md has the measurements).
  // polish = false, restarts = 0 and search_tolerance = 0 give the plain search's result.
  bool polish = true;
  PolishMethod polish_method = PolishMethod::Bobyqa;
  int restarts = -1;  // -1: see above; N: at most N
  double search_tolerance = kDefaultSearchTolerance;
  // The width of the rounds outside the search steps, which the threads, the batch function or
  // the ranks evaluate at once (never set from their count, so the result is the same for any).
  // polish_lanes: local searches polishing at once, from the phase's best point and the next
  // best points of its last step, one point each per round (1: one search, point by point).
  // line_points: points per round of scenario 2's line search, a section search that keeps the
  // best of them and its neighbours (1: Brent's method, one point at a time). 1 to 64 each, or
  // 0 (the default): chosen by the run, 8 from the second phase on with max_evaluations of at
  // least 2,000 per argument, or with max_seconds and no max_evaluations, else 1.
  int polish_lanes = kDefaultPolishLanes;
  int line_points = kDefaultLinePoints;
  std::string trace_file;  // empty: no trace; else the trace of every search phase is appended
  // Checkpoints (docs/checkpoint-format.md): the run's whole state (the search phase's
  // searcher, the restart, the evaluations made, the best point so far, and what makes the run:
  // problem_id, the bounds, the seed and the options that shape the result) is saved atomically
  // to checkpoint_file at step boundaries, at most every checkpoint_every_seconds (0: after
  // every step), and at the end of the run, whatever ended it. A symbolic link is followed; a
  // file that is not a regular file, or cannot be created, is refused before any evaluation
  // (std::runtime_error). A later save that fails does not end the run (see
  // Result::checkpoint_error). resume_file continues such a run where it was saved, with the
  // same result as a run never stopped (a polish cut short starts again from its start point);
  // a run saved at its end gives its result again without running. A resume takes the saved
  // seed when seed is 0, and refuses (std::invalid_argument, naming what differs) another
  // problem_id, other bounds, another non-zero seed or another value of points, scenario,
  // max_steps, max_evaluations, restarts, polish, polish_method, search_tolerance, decrease,
  // increase, polish_lanes or line_points; it evaluates the saved best point once, outside
  // Result::evaluations and the budget, and refuses (std::invalid_argument) an objective that
  // gives another value there.
  // A bad or damaged file is std::runtime_error. Empty: none.
  std::string checkpoint_file;
  double checkpoint_every_seconds = 10;
  std::string resume_file;
  // What the run minimises, in the caller's words (a formula, a command line, a function's
  // name): saved in a checkpoint, and a resume of a file saved for another problem is refused.
  std::string problem_id;
  // Warm starts. x0: points (one coordinate per Bound each, inside the box) evaluated first, in
  // one batch before the first search phase, and counted as evaluations. evaluated: points
  // whose values are known, never evaluated again nor counted (a point the run needs that is
  // one of them, exactly, takes its known value). Both take part as if the search
  // had evaluated them: the best of them (by the rule of the best point) is the first search
  // phase's first centre, and the result's point when the run finds nothing better. Points
  // outside the box or of another size are refused (std::invalid_argument). A resume does not
  // evaluate x0 again nor start from them (the saved run holds what they gave); give it the
  // same `evaluated`, whose values it still takes instead of evaluating.
  std::vector<std::vector<double>> x0;
  std::vector<EvaluatedPoint> evaluated;
  std::function<bool(const Progress&)> progress;  // after every step; false stops the run
  std::stop_token stop;  // a stop request ends the run within one evaluation
};

struct Result {
  std::vector<double> x;  // the best point evaluated (empty when no value was a number)
  double value = std::numeric_limits<double>::quiet_NaN();  // f at x
  long long evaluations = 0;                                // evaluations made
  int steps = 0;                                            // steps, over all search phases
  int restarts = 0;                                         // fresh searches after the first
  unsigned seed = 0;    // the seed used: Options::seed, the one drawn, or the resumed run's
  int threads = 0;      // threads that evaluated, this one included
  int trace_error = 0;  // errno of the first failure to write the trace; 0 when none
  // errno of the first checkpoint save that failed (the run went on, and `message` ends with
  // "; the checkpoint could not be saved: REASON"); 0 when none.
  int checkpoint_error = 0;
  EndState end_state = EndState::NotRun;
  std::string message = "not run";  // one line for a person
};

// Minimises f over the box `bounds` (one Bound per argument, in coordinate order). The best
// point evaluated is returned, also when a stop, the budget or the time limit cut a step
// short. Throws std::invalid_argument, before any evaluation, for bad bounds or options and
// for a resume_file of another run, and std::runtime_error when the trace file cannot be
// opened, the checkpoint file cannot be written, or the resume file is not a valid checkpoint.
// An exception thrown by f ends the run within one evaluation and is rethrown from here
// unchanged, once the run has ended.
TOVSEARCH_EXPORT Result Minimize(std::function<double(std::span<const double>)> f,
                                 std::span<const Bound> bounds, const Options& options = {});

// Appends the report of a finished run to `file`, by the searcher's own report writer: the
// comment, the bounds, the scenario and limits of `options`, the end state in EndStateText's
// words, the best point and its value, the steps and evaluations, and `elapsedSeconds`. The
// errno of the first failure to write it; 0 when none.
TOVSEARCH_EXPORT int WriteReport(const std::string& file, std::span<const Bound> bounds,
                                 const Options& options, const Result& result, EndState end,
                                 double elapsedSeconds, const std::string& comment);

// A step's points at once: values[i] gets the value at points[i] (n coordinates each). The values
// arrive filled with NaN, so a value left unset loses.
using BatchFunction =
    std::function<void(std::span<const double* const> points, int n, std::span<double> values)>;

// Minimize with an objective that takes a whole batch in one call (a vectorised kernel, a pool of
// processes, a cluster): the initial points and every step's points in one call each; the
// polish and the line search one point at a time, or, where their widths (polish_lanes,
// line_points) are above 1, one call per round of their points. Options::threads is not used: the batch function evaluates as
// it likes. The same seed gives the same result as Minimize with the same function point by point.
TOVSEARCH_EXPORT Result MinimizeBatch(BatchFunction f, std::span<const Bound> bounds,
                                      const Options& options = {});

// A batch function that may stop part-way (a stop request, a pool shutting down): it returns how
// many of the points, from the first, it evaluated. Only those count as evaluations, the best of
// them is kept, and the step they belong to is not taken: the run ends there.
using CountedBatchFunction = std::function<std::size_t(std::span<const double* const> points, int n,
                                                       std::span<double> values)>;

// MinimizeBatch with such a function.
TOVSEARCH_EXPORT Result MinimizeCountedBatch(CountedBatchFunction f, std::span<const Bound> bounds,
                                             const Options& options = {});

}  // namespace tovsearch

#endif  // TOVSEARCH_MINIMIZE_H_
