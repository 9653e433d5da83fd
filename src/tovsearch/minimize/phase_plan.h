// Which phases of a run are evolution-strategy phases (cma_phase.h) and which are search phases
// with their polish. The plan is a function of the options and the problem alone, so a resumed
// run follows the plan of the run it resumes, and every worker count the same one.
#ifndef TOVSEARCH_MINIMIZE_PHASE_PLAN_H_
#define TOVSEARCH_MINIMIZE_PHASE_PLAN_H_

#include "tovsearch/minimize.h"
#include "tovsearch/minimize/argument_kinds.h"

namespace tov_detail {

class PhasePlan {
 public:
  // The plan of a run of `options` over `kinds` (its searched arguments).
  PhasePlan(const tovsearch::Options& options, const ArgumentKinds& kinds);

  // Whether any phase is a strategy phase: only with an evaluation budget large enough for the
  // strategy to pay, or in 2 arguments without a budget or a time limit, and with at least two
  // real-valued arguments.
  bool has_strategy() const { return m_period > 0; }
  // Whether phase number `phase` (0: the first) is a strategy phase.
  bool IsStrategy(int phase) const;
  // Whether phase `phase` is the coordinate scan (coordinate_scan.h): the third phase, in runs
  // of real arguments alone with a budget large enough for it to pay, a time limit alone, or
  // restarts that end by the restart rule.
  bool IsScan(int phase) const;
  // Whether the first search phase starts from the centre probe's best point (centre_probe.h):
  // in the runs that have the coordinate scan, which afford a short local search first.
  bool ProbesTheCentre() const { return m_scan; }
  // The points per generation of strategy phase `phase`: the default population (8 in 2
  // arguments), doubled from one strategy phase to the next, so that later ones see through
  // finer ripples.
  int Population(int phase) const;
  // Whether strategy phase `phase` starts at the run's best point so far: from the third
  // strategy phase on, in runs of 3 or more arguments without integer ones. The first two start at
  // points drawn in the box, so that the small populations try basins of their own; the large ones
  // that follow look around the best basin found, where on functions with a global structure the
  // optimum's basin lies near.
  bool StartsAtBest(int phase) const;
  // The first step size of strategy phase `phase`, a share of each argument's range: wide from a
  // drawn start, so that its population spreads over much of the box as a search's first
  // windows do; half that from the best point, whose surroundings it searches.
  double Step(int phase) const;

 private:
  int m_n;
  int m_period = 0;  // every m_period-th phase, from the second on, is a strategy phase; 0 none
  bool m_atBest = false;    // whether the later strategy phases start at the best point
  int m_mostDoublings = 0;  // how often the population may double
  bool m_scan = false;      // whether the run has a coordinate scan
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_PHASE_PLAN_H_
