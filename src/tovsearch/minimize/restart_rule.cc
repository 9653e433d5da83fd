#include "tovsearch/minimize/restart_rule.h"

#include <cmath>

namespace tov_detail {

int RestartRule::Patience(int n) {
  const long long patience = kBaseRestarts + kRestartsPerArgument * static_cast<long long>(n);
  return patience < kMostRestarts ? static_cast<int>(patience) : kMostRestarts;
}

bool RestartRule::Done(bool has, double best) {
  Memory& m = m_memory;
  if (has && (!m.has || m.reference - best > kTolerance * (1.0 + std::fabs(best)))) {
    m.has = true;
    m.reference = best;
    m.since = 0;
    return false;
  }
  return ++m.since >= m_patience;
}

}  // namespace tov_detail
