// Minimize: one call for a model with data of its own, on several threads, within a budget.
#include <tovsearch/minimize.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

int main() {
  // Fit y = a * exp(b * t) to four measurements: the objective captures its data.
  const std::vector<double> t{0.0, 1.0, 2.0, 3.0};
  const std::vector<double> y{2.0, 2.7, 3.6, 4.9};
  const auto misfit = [&](std::span<const double> p) {
    double sum = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double r = p[0] * std::exp(p[1] * t[i]) - y[i];
      sum += r * r;
    }
    return sum;
  };

  const std::vector<tovsearch::Bound> box{{0.0, 10.0}, {-2.0, 2.0}};  // a, then b
  tovsearch::Options options;
  options.seed = 1;                // reproducible; 0 draws a seed (see Result::seed)
  options.threads = 4;             // a step's points on 4 threads: same result as on 1
  options.max_evaluations = 5000;  // never more evaluations than this
  const tovsearch::Result r = tovsearch::Minimize(misfit, box, options);

  std::printf("%s after %lld evaluations: a = %.4f, b = %.4f, misfit %.3g\n",
              tovsearch::EndStateName(r.end_state), r.evaluations, r.x[0], r.x[1], r.value);
  return r.value < 0.01 ? 0 : 1;
}
