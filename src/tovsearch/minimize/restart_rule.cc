#include "tovsearch/minimize/restart_rule.h"

#include <algorithm>
#include <cmath>

namespace tov_detail {

int RestartRule::Patience(int n) {
  const long long patience = kBaseRestarts + kRestartsPerArgument * static_cast<long long>(n);
  return patience < kMostRestarts ? static_cast<int>(patience) : kMostRestarts;
}

long long RestartRule::EvaluationPatience(long long gainAt) {
  // Past kMostEvaluations the product is capped anyway: clamping first keeps it in range.
  const long long g = std::min(gainAt, kMostEvaluations);
  return std::clamp(kEvaluationsPerGainEvaluation * g, kLeastEvaluations, kMostEvaluations);
}

void RestartRule::Record(bool has, double best, long long evaluations) {
  Memory& m = m_memory;
  if (has && (!m.has || m.reference - best > kTolerance * (1.0 + std::fabs(best)))) {
    m.has = true;
    m.reference = best;
    m.since = 0;
    m.gainAt = evaluations;
    return;
  }
  ++m.since;
}

bool RestartRule::EvaluationsSpent(long long evaluations) const {
  const Memory& m = m_memory;
  return m.since >= kLeastRestarts && evaluations - m.gainAt >= EvaluationPatience(m.gainAt);
}

}  // namespace tov_detail
