#include "tovsearch/minimize/phase_plan.h"

#include <algorithm>

#include "tovsearch/minimize/cma_phase.h"
#include "tovsearch/minimize/restarts.h"

namespace tov_detail {

namespace {

// The strategy runs only with a budget of at least this many evaluations per argument: below
// it, the search phases and their polish make better use of the evaluations (the quality
// benchmark at 2,000 evaluations lost runs with strategy phases; on the BBOB functions they
// pay from about 10^3 evaluations per argument on, docs/quality.md).
constexpr long long kStrategyBudgetPerArgument = 5000;
// With integer arguments the search phases pay less (their windows stop at a step of the
// grid), and the strategy from 10^3 evaluations per argument on: on the mixed-integer BBOB
// functions in 10 and 20 dimensions at 10^3·n, 0.396 and 0.274 of the targets without strategy
// phases, 0.539 and 0.401 with them (docs/quality.md).
constexpr long long kMixedStrategyBudgetPerArgument = 1000;
// It learns how real-valued arguments vary together: it needs two of them. Integer arguments
// come along (rounded on the way to f): with four fifths of the arguments integers, the
// mixed-integer BBOB functions gained in 10 and 20 dimensions (2 and 4 real arguments) and
// lost in 5 (1 real argument), docs/quality.md.
constexpr long kLeastRealArguments = 2;
// Its covariance has n^2 entries and takes O(n^3) to decompose: beyond this many arguments a
// run keeps to the search and the polish, whose work per evaluation fits large problems.
constexpr int kMostStrategyArguments = 100;
// Every second phase from the second on is a strategy phase; in 2 arguments every fourth, where
// restarted searches find small basins faster (the 2-argument functions of the quality
// benchmark solved fewer runs with every second).
constexpr int kPeriod = 2;
constexpr int kPeriodInTwoArguments = 4;
// The population doubles at most this many times (1,024 times the default: 10,240 points in
// 10 arguments, 17,408 in 100, whose generation holds 14 MB of points): the BBOB runs of 10^4·n
// evaluations reach 2^5 to 2^8, and a run with a budget far beyond them keeps its memory.
constexpr int kMostDoublings = 10;
// A run without a budget or a time limit (its restarts end by the restart rule) has strategy
// phases in 2 arguments only, their population doubled at most kMostDoublingsByRule times.
// Measured on the quality benchmark without a budget (docs/quality.md, multimodal group, runs
// solved / median evaluations made, with the rule of restart_rule.h): in 2 arguments they found
// the small basins of Easom, Schaffer 2 and 4 and Drop-Wave that restarted searches miss, 133
// runs to 143; in 3 to 4 or every count of arguments they cost more than they found (in 3 or
// more, Schwefel 5, Michalewicz 5 and Styblinski-Tang 5 lost runs at several times the
// evaluations). Doubled without a cap, a run whose value gains a little now and then went on
// to 12.8 million evaluations (Drop-Wave); capped at 4 (96 points a generation) 144 runs solved
// at the same median, and 144 at 128 points (kPopulationInTwoArguments).
constexpr int kMostArgumentsByRule = 2;
constexpr int kMostDoublingsByRule = 4;
// Strategy phases from this one on (0: the first) start at the run's best point, with the
// smaller step. Measured on the BBOB functions in 2 to 20 dimensions, instances 1 to 10: the
// multimodal functions with a global structure solved 203 runs of 250 with every start drawn,
// 209 from the third phase on with a step of 0.1, 204 with 0.2, 198 with 0.05 (docs/quality.md).
// Not with integer arguments: on the mixed-integer BBOB functions in 10 and 20 dimensions the
// starts at the best point lost (0.742 to 0.722 and 0.574 to 0.564 at 10^4·n). Nor in 2
// arguments, where the quality benchmark at 20,000 evaluations lost a run each of two Schaffer
// functions and the BBOB functions gained 0.003.
constexpr int kLeastArgumentsAtBest = 3;
constexpr int kFirstAtBest = 2;
// In 2 arguments a generation holds 8 points, not the default 6: one round of the run's chosen
// width (round_widths.cc), where 6 left a quarter of 8 workers idle at every generation (the
// whole run of 20,000 evaluations, 1 ms each, on 8 threads: 0.78 of the ideal, 0.80 with 8).
// Measured on the BBOB functions in 2 dimensions: 0.807 to 0.880 of the targets at 1000n, the
// same at 10n and 10^4·n, 0.519 to 0.507 at 100n. In 3 arguments 8 instead of 7 lost at 1000n
// (0.733 to 0.720).
constexpr int kPopulationInTwoArguments = 8;
// The coordinate scan is the third phase (the first search phase and its polish, then a strategy
// phase or a restart, come first: most runs that succeed do so there), with an evaluation budget
// of at least this many per argument: it makes about 224 (ScanEvaluations), a ninth of that.
constexpr int kScanPhase = 2;
constexpr long long kScanBudgetPerArgument = 2000;
constexpr double kDrawnStep = 0.2;
constexpr double kStepAtBest = 0.1;

}  // namespace

PhasePlan::PhasePlan(const tovsearch::Options& options, const ArgumentKinds& kinds)
    : m_n(kinds.searched()) {
  const long long perArgument =
      kinds.any_integer() ? kMixedStrategyBudgetPerArgument : kStrategyBudgetPerArgument;
  const bool byRule =
      RestartsByRule(options.restarts, options.max_evaluations, options.max_seconds);
  const bool pays =
      options.max_evaluations >= perArgument * m_n || (byRule && m_n <= kMostArgumentsByRule);
  const std::vector<char>& movable = kinds.movable();  // 1 per real searched coordinate
  const long real = std::count(movable.begin(), movable.end(), 1);
  if (pays && real >= kLeastRealArguments && m_n <= kMostStrategyArguments) {
    m_period = m_n == 2 ? kPeriodInTwoArguments : kPeriod;
    m_atBest = !kinds.any_integer() && m_n >= kLeastArgumentsAtBest;
    m_mostDoublings = byRule ? kMostDoublingsByRule : kMostDoublings;
  }
  const bool timeOnly = options.max_evaluations <= 0 && options.max_seconds > 0;
  m_scan = kinds.plain() &&
           (byRule || timeOnly || options.max_evaluations >= kScanBudgetPerArgument * m_n);
}

bool PhasePlan::IsStrategy(int phase) const { return m_period > 0 && phase % m_period == 1; }

bool PhasePlan::IsScan(int phase) const { return m_scan && phase == kScanPhase; }

bool PhasePlan::StartsAtBest(int phase) const {
  return m_atBest && IsStrategy(phase) && phase / m_period >= kFirstAtBest;
}

double PhasePlan::Step(int phase) const { return StartsAtBest(phase) ? kStepAtBest : kDrawnStep; }

int PhasePlan::Population(int phase) const {
  const int doublings = std::min(phase / m_period, m_mostDoublings);
  return (m_n == 2 ? kPopulationInTwoArguments : CmaDefaultPopulation(m_n)) << doublings;
}

}  // namespace tov_detail
