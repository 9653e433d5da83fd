#include "tovsearch/minimize/restarts.h"

#include <climits>
#include <cstdint>

#include "tovsearch/minimize/stop_rule.h"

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

bool QuickFirst(bool polish, int restarts) { return polish && restarts != 0; }

int PhaseScenario(int scenario, int phase, int n, bool quickFirst, bool logScale) {
  // The quick first phase's one step only chooses where the first polish starts and, for a
  // log-scale argument, whether it is polished in x or in log x (polish_scale.h); the polish
  // refines that start itself. The step's line search, run to its tolerance on a line spanning
  // decades of log x, costs 5 to 17 evaluations there; on the linear scale of
  // Σ ((xᵢ − 1e-4)/1e-4)² over [1e-6, 1]ⁿ it ends after 2 (large values, a line short against
  // that tolerance). Without it the log scale reaches 1e-6 there in 46, 49 and 53 evaluations
  // (1, 3, 5 arguments; 50, 59 and 63 with it; the linear scale 48, 52 and 56), and the other
  // log-scale functions of docs/quality.md about as soon or sooner. A first phase of the initial
  // points alone was quicker still there (26, 29, 33) but took Rosenbrock's function of log x
  // from 281 to 341 in 5 arguments. Runs without a log-scale argument keep the line search.
  if (scenario == 2 && logScale && StallRule::Quick(n, phase, quickFirst)) return 1;
  return scenario;
}

int RestartsAllowed(int restarts) { return restarts >= 0 ? restarts : INT_MAX; }

bool Budgeted(long long maxEvaluations, double maxSeconds) {
  return maxEvaluations > 0 || maxSeconds > 0.0;
}

bool RestartsByRule(int restarts, long long maxEvaluations, double maxSeconds) {
  return restarts < 0 && !Budgeted(maxEvaluations, maxSeconds);
}

}  // namespace tov_detail
