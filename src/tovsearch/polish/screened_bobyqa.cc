/*
 * Runs two searches in turn on the same `x`. Screen stands between the coordinate search and the
 * caller's function and counts down a budget, while BOBYQA gets the caller's function directly and
 * is not held to that budget.
 */
#include "tovsearch/polish/screened_bobyqa.h"

#include "tovsearch/polish/coordinate_search.h"

namespace tov_detail {

namespace {

// The caller's evaluations, cut off after `left`; `stopped` tells the caller's own stop from
// the cut-off.
struct Screen {
  LocalEvaluate evaluate;
  void* context;
  long long left;
  bool stopped = false;

  static bool Evaluate(const double* x, double* value, void* data) {
    Screen& s = *static_cast<Screen*>(data);
    if (s.left <= 0) return false;
    if (!s.evaluate(x, value, s.context)) {
      s.stopped = true;
      return false;
    }
    // Only a successful evaluation uses up the budget.
    --s.left;
    return true;
  }
};

}  // namespace

LocalOutcome ScreenedBobyqa(int n, const double* lower, const double* upper, double* x,
                            const double* step, double xtolRel, LocalEvaluate evaluate,
                            void* context) {
  // For n = 12 this allows 100 * 13 = 1300 evaluations.
  Screen screen{evaluate, context, kScreenEvaluationsPerArgument * (n + 1)};
  const LocalOutcome first =
      CoordinateSearch(n, lower, upper, x, step, xtolRel, Screen::Evaluate, &screen);
  // After the caller's own stop, BOBYQA must not start, as it would ask for evaluations again.
  if (first.converged || screen.stopped) return first;
  const LocalOutcome model =
      LocalMinimize(LocalKind::kBobyqa, n, lower, upper, x, step, xtolRel, evaluate, context);
  return {model.converged, first.evaluations + model.evaluations};
}

}  // namespace tov_detail
