#include "tovsearch/minimize/round_widths.h"

namespace tov_detail {

namespace {

// The width the run chooses where wide rounds pay: 8 points a round keep 8 workers busy (a
// common count of cores, and of ranks on a node) and cost little in evaluations (docs/
// performance.md, "Rounds outside the steps").
constexpr int kChosenWidth = 8;
// Wide rounds spread a polish's progress over several searches: with few evaluations to spend
// that loses runs (the quality benchmark at 2,000 evaluations: 267 runs solved one point at a
// time, 258 with rounds of 8 after the first phase), from this many evaluations per argument on
// it does not (at 20,000: 302 and 303, the same median evaluations to success).
constexpr long long kWideBudgetPerArgument = 2000;
// The first phase stays one point at a time: most runs that succeed at all do so in it, and
// there a single polish gets there in the fewest evaluations (the median to success at 20,000:
// 136 with it, 542 with the first phase wide as well).
constexpr int kFirstWidePhase = 1;
// In a run with strategy phases the polish stays one search: those phases evaluate whole
// populations already, and the budget that wider polishes took from them lost targets (BBOB 2-20
// at 10^4·n: 0.851 of the targets with one search, 0.838 with 8, and 87 multimodal runs solved
// instead of 101; rounds of 8 on the line alone: 0.851, docs/quality.md).

// Whether the run's rounds outside the steps are wide in its later phases: with an evaluation
// budget large enough, or with a time limit alone, where what counts is how fast the
// evaluations go.
bool Wide(const tovsearch::Options& options, int n) {
  if (options.max_evaluations > 0) {
    return options.max_evaluations >= kWideBudgetPerArgument * n;
  }
  return options.max_seconds > 0;
}

int Width(int asked, bool wide) {
  if (asked > 0) return asked;
  return wide ? kChosenWidth : 1;
}

}  // namespace

RoundWidths PhaseWidths(const tovsearch::Options& options, int n, int phase, bool strategyPhases) {
  const bool wide = phase >= kFirstWidePhase && Wide(options, n);
  return {Width(options.polish_lanes, wide && !strategyPhases), Width(options.line_points, wide)};
}

}  // namespace tov_detail
