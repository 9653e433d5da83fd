#include "tovsearch/minimize/phase_plan.h"

#include <algorithm>

#include "tovsearch/minimize/cma_phase.h"

namespace tov_detail {

namespace {

// The strategy runs only with a budget of at least this many evaluations per argument: below
// it, the search phases and their polish make better use of the evaluations (the quality
// benchmark at 2,000 evaluations lost runs with strategy phases; on the BBOB functions they
// pay from about 10^3 evaluations per argument on, docs/quality.md).
constexpr long long kStrategyBudgetPerArgument = 5000;
// Its covariance has n^2 entries and takes O(n^3) to decompose: beyond this many arguments a
// run keeps to the search and the polish, whose work per evaluation fits large problems.
constexpr int kMostStrategyArguments = 100;
// Every second phase from the second on is a strategy phase; in 2 arguments every fourth, where
// restarted searches find small basins faster (the 2-argument functions of the quality
// benchmark solved fewer runs with every second).
constexpr int kPeriod = 2;
constexpr int kPeriodInTwoArguments = 4;
// The population doubles at most this many times: past it a generation would outgrow any
// budget the evaluation counts allow.
constexpr int kMostDoublings = 24;

}  // namespace

PhasePlan::PhasePlan(const tovsearch::Options& options, const ArgumentKinds& kinds)
    : m_n(kinds.searched()) {
  const bool pays = options.max_evaluations >= kStrategyBudgetPerArgument * m_n;
  if (pays && !kinds.any_integer() && m_n >= 2 && m_n <= kMostStrategyArguments) {
    m_period = m_n == 2 ? kPeriodInTwoArguments : kPeriod;
  }
}

bool PhasePlan::IsStrategy(int phase) const { return m_period > 0 && phase % m_period == 1; }

int PhasePlan::Population(int phase) const {
  const int doublings = std::min(phase / m_period, kMostDoublings);
  return CmaDefaultPopulation(m_n) << doublings;
}

}  // namespace tov_detail
