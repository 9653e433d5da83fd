#include "tovsearch/minimize/stop_rule.h"

#include <cmath>

namespace tov_detail {

bool StallRule::Stalled(double best) {
  if (m_tolerance <= 0.0 || std::isnan(best)) return false;
  m_history[m_seen % (kSteps + 1)] = best;
  ++m_seen;
  if (m_seen <= kSteps) return false;
  const double before = m_history[m_seen % (kSteps + 1)];  // kSteps steps ago
  const double gain = before - best;
  return !(gain > m_tolerance * (1.0 + std::fabs(best)));
}

}  // namespace tov_detail
