// One instance of a mixed-integer BBOB function, as in the bbob-mixint suite (Tušar, Brockhoff,
// Hansen, "Mixed-integer benchmark problems for single- and bi-objective optimization", GECCO
// 2019): the arguments come in five groups of n/5, the first four integers with 2, 4, 8 and 16
// values (0 .. arity-1), the last continuous in [-5, 5]. Integer value j of an argument with
// arity l stands for the point -4 + 8(j+1)/(l+1) - d of the continuous function's domain, where
// d shifts the l points so that the one nearest to x_opt lands on it: the optimum value is
// kept. The function is the BBOB one at the mapped point, its distance to f_opt scaled by the
// suite's factor for that function (which evens out the functions' difficulty).
#ifndef TOVSEARCH_BENCH_QUALITY_BBOB_MIXINT_H_
#define TOVSEARCH_BENCH_QUALITY_BBOB_MIXINT_H_

#include <span>
#include <vector>

#include "bench/quality/bbob_problem.h"

namespace tov_bbob {

constexpr int kMixintGroups = 5;
constexpr double kMixintInnerBound = 4.0;  // integer values map into [-4, 4] (before the shift)

class MixintProblem {
 public:
  // function 1..24, dim a multiple of 5, instance 1 or more; std::invalid_argument otherwise.
  MixintProblem(int function, int dim, int instance);

  // fopt + scale · (f(point) - fopt), with point = Map(x).
  double operator()(std::span<const double> x) const;

  // The continuous function's point that x stands for. An integer argument is first rounded
  // to the nearest of its values (the nearest end outside them); a continuous one passes.
  void Map(std::span<const double> x, std::span<double> point) const;

  // 2, 4, 8 or 16 for an integer argument; 0 for a continuous one.
  int arity(int i) const { return arity_[i]; }
  int dim() const { return inner_.dim(); }
  const BbobProblem& inner() const { return inner_; }
  double scale() const { return Scale(inner_.function()); }
  // The integer values (and continuous x_opt) at which the function takes f_opt.
  std::vector<double> Optimum() const;

  static double Scale(int function);

 private:
  BbobProblem inner_;
  std::vector<int> arity_;
  std::vector<int> best_;  // per integer argument, the value that lands on x_opt
};

}  // namespace tov_bbob

#endif  // TOVSEARCH_BENCH_QUALITY_BBOB_MIXINT_H_
