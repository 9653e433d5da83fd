// A warm start of a Minimize run: Options::x0 evaluated first and Options::evaluated taken as
// they are, the best of them the first search phase's first centre.
#ifndef TOVSEARCH_MINIMIZE_WARM_START_H_
#define TOVSEARCH_MINIMIZE_WARM_START_H_

#include <span>

#include "tovsearch/minimize.h"
#include "tovsearch/minimize/best_point.h"
#include "tovsearch/minimize/budget.h"
#include "tovsearch/tovsearch.h"

namespace tov_detail {

class WarmStart {
 public:
  // Refuses (std::invalid_argument, "tovsearch::Minimize: ...") points of another size, not
  // finite or outside the box.
  static void Validate(std::span<const tovsearch::Bound> bounds, const tovsearch::Options& options);

  // Evaluates options.x0 on `budget` (counted) and gives the budget the best of
  // options.evaluated (not counted; the budget knows their values already, Budget::Know): call
  // it before any other evaluation.
  WarmStart(const tovsearch::Options& options, Budget& budget);

  // Makes the best point the searcher's centre before its first Find; no change without one.
  void Seed(CTovSearcher& searcher) const;

  // The best point so far (in the caller's x), if any.
  const BestPoint& best() const { return m_best; }
  // Takes a point found after the warm start and before the first search phase (the centre
  // probe, centre_probe.h) when it is better.
  void Offer(const BestPoint& p) {
    if (p.has) m_best.Offer(p.value, p.x);
  }

 private:
  BestPoint m_best;
  const ArgumentKinds* m_kinds = nullptr;  // the run's, for the searched coordinates of a point
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_WARM_START_H_
