// One round of a phase that is not a search step (the polish's lanes): points evaluated as one
// batch through the run's evaluator, so that threads, the batch hook and the ranks change how
// fast a round goes and never which points it holds or what they get.
#ifndef TOVSEARCH_MINIMIZE_ROUND_H_
#define TOVSEARCH_MINIMIZE_ROUND_H_

#include <span>
#include <vector>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/model/point.h"

namespace tov_detail {

class Round {
 public:
  // Rounds of points of `n` coordinates on `threads` threads (Options::threads), or by the
  // budget's batch function when it has one.
  Round(Budget& budget, Evaluator& evaluator, int threads, int n);

  // Gives points[i] (n coordinates each) its value in values[i]. The budget cuts a round to
  // the points that fit, in order: returns how many, from the first, have their values. A stop,
  // the time limit or a failure of the objective ends the run: then 0, and no value is usable.
  std::size_t Evaluate(std::span<const double* const> points, std::span<double> values);

  // How long a round has taken the run's evaluator, ns; below 0 before it has been measured.
  double RoundNs() const { return m_evaluator.roundNs(); }

 private:
  Budget& m_budget;
  Evaluator& m_evaluator;
  const int m_threads;
  const int m_n;
  std::vector<CTovPoint> m_points;  // the round's points, reused from round to round
  std::vector<CTovPoint*> m_pointers;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_ROUND_H_
