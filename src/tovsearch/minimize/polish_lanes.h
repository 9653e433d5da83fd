// Several local searches at once, each on a lane of its own, a fiber on the calling thread
// (evaluate/fiber_lane.h): every round takes the next point of each lane still running, in lane
// order, and evaluates them as one batch (round.h). A lane sees only its own points and their
// values, so the lanes' paths, and the polish's result, are the same for any worker count.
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

// One local search from each of `starts` at once, round by round through `round`. A search may
// ask for several points at once (a quasi-Newton gradient); then a round holds as many of each
// search's points as every one has asked for, taken as one point of each per turn, so the
// points, their order and where the budget cuts are those of rounds of one point per search.
// The round that the budget cuts short ends every search; so does a stop, the time limit or a
// failure.
PolishOutcome PolishInLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                            Round& round);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_POLISH_LANES_H_
