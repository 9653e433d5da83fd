// Several local searches at once, each on a lane of its own: every round takes the next point of
// each lane still running, in lane order, and evaluates them as one batch (round.h). A lane sees
// only its own points and their values, so the lanes' paths, and the polish's result, are the
// same for any worker count and either hand-off.
#ifndef TOVSEARCH_MINIMIZE_POLISH_LANES_H_
#define TOVSEARCH_MINIMIZE_POLISH_LANES_H_

#include <span>
#include <vector>

#include "tovsearch/minimize/best_point.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/minimize/round.h"
#include "tovsearch/polish/local_method.h"

namespace tov_detail {

// What every local search of one polish shares.
struct LocalTask {
  LocalKind kind;
  int n;
  const double* lower;  // the bounds and first steps, one per coordinate, in the
  const double* upper;  // method's coordinates (x where `inX` says so)
  const double* step;
  double tolerance;               // relative change of the point at which a search ends
  long long limit;                // evaluations one search may make
  std::span<const char> movable;  // the coordinates a search moves (1); empty: every one
  std::span<const char> inX;      // those it moves as x, not log x (masked_polish.h); or empty
};

// The evaluations of one search through the budget, up to its limit: point by point, and a
// batch (a quasi-Newton gradient) as one round when `round` is set. Keeps the best point it
// evaluated.
struct InTurn {
  Budget* budget;
  int n;
  long long limit;
  long long made = 0;
  BestPoint best;
  Round* round = nullptr;

  static bool Evaluate(const double* x, double* value, void* context);
  static std::size_t EvaluateBatch(const double* const* points, std::size_t count, double* values,
                                   void* context);
};

struct PolishOutcome {
  BestPoint best;          // the best point any search evaluated
  bool converged = false;  // every search met its tolerance
  long long made = 0;      // the evaluations of the searches
};

// One local search from `start`, point by point through the budget, its batches as rounds
// through `round`.
PolishOutcome PolishInTurn(const LocalTask& task, std::vector<double> start, Budget& budget,
                           Round& round);

// How the lanes hand their points to the driver. On threads (evaluate/lane.h) the searches' own
// work runs in parallel, and a lane that waits long for its values sleeps, so every round then
// waits for a wake-up (50 to 150 us here); as fibers on the driver's thread
// (evaluate/fiber_lane.h) nothing sleeps, but the searches' work runs in turn on one thread.
enum class HandOff { kThreads, kFibers };

// Fibers from rounds this long on (Round::RoundNs): they outlast the lanes' spin, and the
// searches' work (about 3.5 us a point for BOBYQA at n = 10) is a small share of them. Measured at
// n = 10, 8 lanes, 8 threads, 20,000 evaluations: 1 ms a point, 0.77 to 0.78 of the ideal on
// threads, 0.80 to 0.81 as fibers; a trivial objective on one thread, own work 2.4 us per
// evaluation on threads, 4.0 to 4.8 us as fibers (docs/performance.md).
constexpr double kFiberRoundNs = 50000.0;
// The hand-off for rounds of `roundNs` (below 0: not measured yet).
HandOff HandOffFor(double roundNs);

// One local search from each of `starts` at once, round by round through `round`. A search may
// ask for several points at once (a quasi-Newton gradient); then a round holds as many of each
// search's points as every one has asked for, taken as one point of each per turn, so the
// points, their order and where the budget cuts are those of rounds of one point per search.
// The round that the budget cuts short ends every search; so does a stop, the time limit or a
// failure.
PolishOutcome PolishInLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                            Round& round, HandOff handOff);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_POLISH_LANES_H_
