#include "tovsearch/minimize/stop_rule.h"

#include <cmath>

namespace tov_detail {

int StallRule::Window(int n) {
  if (n <= kOneStepArguments) return 1;
  return 1 + (n - kOneStepArguments + kArgumentsPerStep - 1) / kArgumentsPerStep;
}

bool StallRule::Stalled(double best) {
  if (m_tolerance <= 0.0 || std::isnan(best)) return false;
  Memory& m = m_memory;
  ++m.seen;
  if (m.seen == 1 || m.reference - best > m_tolerance * (1.0 + std::fabs(best))) {
    m.reference = best;
    m.since = 0;
    return false;
  }
  return ++m.since >= m_window;
}

}  // namespace tov_detail
