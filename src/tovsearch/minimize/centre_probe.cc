#include "tovsearch/minimize/centre_probe.h"

#include <vector>

#include "tovsearch/minimize/polish_phase.h"

namespace tov_detail {

namespace {

constexpr int kMostModelArguments = 5;

}  // namespace

BestPoint RunCentreProbe(std::span<const double> lower, std::span<const double> upper,
                         std::span<const double> start, const tovsearch::Options& options,
                         Budget& budget, Round& round) {
  const std::size_t n = lower.size();
  std::vector<double> from(start.begin(), start.end()), step(n);
  if (from.empty()) from.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (start.empty()) from[i] = 0.5 * (lower[i] + upper[i]);
    step[i] = kProbeStep * (upper[i] - lower[i]);
  }
  // Up to kMostModelArguments BOBYQA (or what polish_method asks for), even beside strategy
  // phases: in 10 (n + 1) evaluations its models get further than L-BFGS's difference
  // gradients (BBOB at 10n, the probe BOBYQA everywhere: 0.204 of the targets over 2-20
  // arguments, 0.286 in 2, 0.224 in 3; L-BFGS everywhere 0.190). Above, L-BFGS (the polish's
  // quasi-Newton kind whatever the run's phases), whose gradients are rounds of n + 1 points:
  // BOBYQA's point-by-point probe left 8 workers idle for its 110 evaluations at n = 10 (a
  // run of 20,000 evaluations of 1 ms on 8 threads: 0.78 of the ideal, 0.80 with L-BFGS), for
  // 0.170 against 0.159 of the targets at 10n there.
  const int arguments = static_cast<int>(n);
  const LocalKind kind =
      PolishKind(options.polish_method, arguments, arguments > kMostModelArguments);
  const std::vector<std::vector<double>> starts{from};
  const long long limit = kProbeEvaluationsPerArgument * static_cast<long long>(n + 1);
  return PolishFromPoints(starts, step, lower, upper, kind, limit, budget, round).best;
}

}  // namespace tov_detail
