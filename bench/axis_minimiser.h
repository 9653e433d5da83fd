// FindMin of the line minimiser on one variable, for the benchmarks and the comparison.
#ifndef TOVSEARCH_BENCH_AXIS_MINIMISER_H_
#define TOVSEARCH_BENCH_AXIS_MINIMISER_H_

#include "tovsearch/tovsearch.h"

namespace tov_bench {

// FindMin is protected: this line minimiser exposes it on the line t * 1 + 0, so fun(t) is the
// objective at the one coordinate t.
class AxisMinimiser : public CTovMinOnLine {
 public:
  explicit AxisMinimiser(FunPtr objective) {
    const double origin = 0.0;
    m_axis.m_grad = new double[1]{1.0};
    m_axis.m_count = 1;
    m_axis.m_point = CTovPoint(&origin, 1, 0.0);
    m_args = new double[1]{0.0};
    m_count = 1;
    m_fun = objective;
    m_gradient = &m_axis;
  }
  double Minimise(double a, double b, double tol) { return FindMin(a, b, tol); }

 private:
  CTovGradient m_axis;
};

}  // namespace tov_bench

#endif  // TOVSEARCH_BENCH_AXIS_MINIMISER_H_
