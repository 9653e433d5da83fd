// Arguments of every kind: a layer count (an integer), a rate over five decades (a log scale)
// and a setting held at one value for this run (fixed).
#include <tovsearch/minimize.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

int main() {
  const auto loss = [](std::span<const double> p) {
    const double layers = p[0], rate = p[1], dropout = p[2];  // layers is always integral
    const double r = std::log10(rate) + 3.5;
    return (layers - 4) * (layers - 4) + r * r + dropout;
  };
  const std::vector<tovsearch::Bound> box{
      {1, 16, true},           // layers: an integer, 1 to 16
      {1e-6, 1, false, true},  // rate: searched as log(rate)
      {0.1, 0.1},              // dropout: fixed at 0.1
  };
  tovsearch::Options options;
  options.seed = 1;
  options.max_evaluations = 3000;
  const tovsearch::Result r = tovsearch::Minimize(loss, box, options);

  std::printf("layers %g, rate %.3g, dropout %g: loss %.3g\n", r.x[0], r.x[1], r.x[2], r.value);
  return r.x[0] == 4 && std::abs(std::log10(r.x[1]) + 3.5) < 0.01 ? 0 : 1;
}
