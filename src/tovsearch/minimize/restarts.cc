#include "tovsearch/minimize/restarts.h"

#include <climits>
#include <cstdint>

namespace tov_detail {

unsigned PhaseSeed(unsigned seed, int phase) {
  if (phase == 0) return seed;
  // splitmix64 of (seed, phase): neighbouring seeds and phases give unrelated streams.
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) + static_cast<std::uint64_t>(phase);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  const unsigned derived = static_cast<unsigned>(z ^ (z >> 32));
  return derived != 0 ? derived : 1u;
}

int PhasePoints(int points, int) {
  // Growing the points per restart (doubling, as population methods do, or by 1.5) lost runs
  // on the quality benchmark: 82% and 84% solved against 85% with the same points each time.
  return points;
}

bool QuickFirst(bool polish, int restarts, double tolerance) {
  return polish && restarts != 0 && tolerance > 0.0;
}

int PhaseSteps(int maxSteps, int phase, int n, bool quickFirst) {
  // The quick first phase is its initial points alone: they choose where the first polish
  // starts (and, for a log-scale argument, whether it is polished in x or in log x,
  // polish_scale.h), and the restarts do the searching. On the quality benchmark the median
  // evaluations to success went from 118 to 107 at 2,000 evaluations, 143 to 136 at 20,000 and
  // 143 to 120 without a budget against a first phase of one step (perm0-4 lost a run at
  // 2,000), from 156, 182 and 173 against phases of at least two steps; on the BBOB functions
  // 10n from 0.091 to 0.117 (docs/quality.md). Above kQuickFirstArguments the initial points
  // are too few to place the polish, and the first phase searches as every other does.
  if (quickFirst && phase == 0 && n <= kQuickFirstArguments) return 0;
  return maxSteps;
}

int RestartsAllowed(int restarts) { return restarts >= 0 ? restarts : INT_MAX; }

bool Budgeted(long long maxEvaluations, double maxSeconds) {
  return maxEvaluations > 0 || maxSeconds > 0.0;
}

bool RestartsByRule(int restarts, long long maxEvaluations, double maxSeconds) {
  return restarts < 0 && !Budgeted(maxEvaluations, maxSeconds);
}

}  // namespace tov_detail
