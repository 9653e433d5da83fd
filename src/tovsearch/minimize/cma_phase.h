// A covariance-matrix-adaptation evolution strategy over the box: a phase of its own beside the
// search phases. Each generation's points are one round (round.h), so every worker evaluates a
// whole population at once and the path never depends on the worker count. It learns the
// orientation and the scale of rotated, ill-conditioned valleys that the search's per-argument
// windows cannot, and with a large population it sees through the ripples of multimodal
// functions with a global structure.
#ifndef TOVSEARCH_MINIMIZE_CMA_PHASE_H_
#define TOVSEARCH_MINIMIZE_CMA_PHASE_H_

#include <cstdint>
#include <functional>
#include <span>

#include "tovsearch/minimize/best_point.h"
#include "tovsearch/minimize/round.h"

namespace tov_detail {

struct CmaTask {
  std::span<const double> lower, upper;   // the box; the strategy works in it scaled to [0, 1]
  int population;                         // points per generation, at least 2
  double sigma;                           // the first step size, a share of each range
  std::uint64_t seed;                     // the stream of the phase's draws
  std::function<void()> afterGeneration;  // when not empty: called after every whole generation
  // When not empty: the first mean (held as far inside the box as a drawn one); else the mean
  // is drawn in the middle of the box.
  std::span<const double> start = {};
};

// What ended a run of the strategy.
enum class CmaStop {
  kRound,        // a round came back cut: the budget, a stop, the time limit, a failure
  kFlat,         // the values of its last generations lay within kTolFun of each other
  kStagnant,     // neither its best nor its median values improved over many generations
  kSmallSteps,   // its steps fell below kTolX of the box, or could no longer move the mean
  kCondition,    // the covariance's condition passed kMaxCondition
  kGenerations,  // it made the generations one run may make
};

struct CmaOutcome {
  BestPoint best;  // the best point it evaluated
  CmaStop stop = CmaStop::kRound;
  long long made = 0;  // evaluations
  int generations = 0;
};

// The default population of a strategy in `n` arguments: 4 + 3 ln n.
int CmaDefaultPopulation(int n);

// One run of the strategy from the task's start or one drawn in the box, until its stopping rules
// end it or a round comes back cut (the budget, a stop, the time limit, a failure of f).
CmaOutcome RunCmaPhase(const CmaTask& task, Round& round);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_CMA_PHASE_H_
