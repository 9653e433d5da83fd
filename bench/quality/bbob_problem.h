// One instance of one of the 24 BBOB noiseless functions (Hansen, Finck, Ros, Auger, "Real-
// parameter black-box optimization benchmarking 2009: noiseless functions definitions", INRIA
// RR-6829): the function's formula with the instance's optimum x_opt, value f_opt and rotations
// drawn from a generator seeded by (function, dimension, instance), so that every method, in
// C++ or through the C interface, evaluates the same instance. The search box is [-5, 5]^n.
#ifndef TOVSEARCH_BENCH_QUALITY_BBOB_PROBLEM_H_
#define TOVSEARCH_BENCH_QUALITY_BBOB_PROBLEM_H_

#include <span>
#include <string>
#include <vector>

#include "bench/quality/bbob_transforms.h"

namespace tov_bbob {

constexpr int kFunctions = 24;
constexpr int kGroups = 5;
constexpr double kBoxBound = 5.0;  // the box is [-kBoxBound, kBoxBound]^n

class BbobProblem {
 public:
  // function 1..24, dim 2 or more, instance 1 or more; std::invalid_argument otherwise.
  BbobProblem(int function, int dim, int instance);

  double operator()(std::span<const double> x) const;  // includes f_opt

  int function() const { return function_; }
  int dim() const { return n_; }
  int instance() const { return instance_; }
  double fopt() const { return fopt_; }
  const std::vector<double>& xopt() const { return xopt_; }

  static const char* Name(int function);
  // 0 separable (1-5), 1 moderate (6-9), 2 ill-conditioned (10-14), 3 multimodal with global
  // structure (15-19), 4 multimodal with weak global structure (20-24).
  static int Group(int function);
  static const char* GroupName(int group);

 private:
  double Raw(std::span<const double> x, std::span<double> z, std::span<double> t) const;
  double Separable(std::span<const double> x, std::span<double> z, std::span<double> t) const;
  double Moderate(std::span<const double> x, std::span<double> z, std::span<double> t) const;
  double IllConditioned(std::span<const double> x, std::span<double> z, std::span<double> t) const;
  double Multimodal(std::span<const double> x, std::span<double> z, std::span<double> t) const;
  double WeakStructure(std::span<const double> x, std::span<double> z, std::span<double> t) const;
  double Gallagher(std::span<const double> x, std::span<double> z) const;
  void SetUpGallagher(int peaks, std::mt19937_64& random);

  int function_, n_, instance_;
  double fopt_ = 0.0;
  std::vector<double> xopt_;
  std::vector<double> sign_;  // the instance's random ±1 per coordinate
  Matrix r_, q_;              // the instance's rotations
  Matrix m_;                  // a product of r_, q_ and a conditioning, where the formula has one
  // Gallagher's peaks: the rotated centres, the weights and each peak's diagonal.
  std::vector<std::vector<double>> peak_z_, peak_c_;
  std::vector<double> peak_w_;
};

}  // namespace tov_bbob

#endif  // TOVSEARCH_BENCH_QUALITY_BBOB_PROBLEM_H_
