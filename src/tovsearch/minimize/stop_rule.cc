#include "tovsearch/minimize/stop_rule.h"

#include <climits>
#include <cmath>

namespace tov_detail {

int StallRule::Window(int n) {
  if (n <= kOneStepArguments) return 1;
  return 1 + (n - kOneStepArguments + kArgumentsPerStep - 1) / kArgumentsPerStep;
}

int StallRule::Window(int n, int phase, bool budgeted) {
  const int window = Window(n);
  if (!budgeted || phase % 2 == 0) return window;
  // Past the longest phase a search makes (its step limit is an int), the rule never fires.
  const double longer = window * std::pow(kLongPhaseGrowth, phase);
  return longer < INT_MAX ? static_cast<int>(longer) : INT_MAX;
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
