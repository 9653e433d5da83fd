#include "bench/quality/bbob_problem.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace tov_bbob {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kShiftBound = 4.0;    // x_opt in [-4, 4]^n
constexpr double kFoptBound = 1000.0;  // |f_opt| at most this
constexpr double kSchwefelOptimum = 4.2096874633;
constexpr double kSchwefelConstant = 4.189828872724339;
constexpr int kWeierstrassTerms = 12;
constexpr int kKatsuuraTerms = 32;
constexpr double kLunacekMu0 = 2.5;

const char* const kNames[kFunctions] = {"sphere",
                                        "ellipsoid",
                                        "rastrigin",
                                        "buche-rastrigin",
                                        "linear-slope",
                                        "attractive-sector",
                                        "step-ellipsoid",
                                        "rosenbrock",
                                        "rosenbrock-rotated",
                                        "ellipsoid-rotated",
                                        "discus",
                                        "bent-cigar",
                                        "sharp-ridge",
                                        "different-powers",
                                        "rastrigin-rotated",
                                        "weierstrass",
                                        "schaffer-f7",
                                        "schaffer-f7-cond1000",
                                        "griewank-rosenbrock",
                                        "schwefel",
                                        "gallagher-101",
                                        "gallagher-21",
                                        "katsuura",
                                        "lunacek"};

const char* const kGroupNames[kGroups] = {"separable", "moderate", "ill-conditioned", "multimodal",
                                          "weak-structure"};

// The scale of the Rosenbrock-based functions.
double RosenbrockScale(int n) { return std::max(1.0, std::sqrt(static_cast<double>(n)) / 8.0); }

double Rosenbrock(std::span<const double> z) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    const double a = z[i] * z[i] - z[i + 1];
    const double b = z[i] - 1.0;
    sum += 100.0 * a * a + b * b;
  }
  return sum;
}

double Rastrigin(std::span<const double> z) {
  double cosines = 0.0, squares = 0.0;
  for (const double v : z) {
    cosines += std::cos(kTwoPi * v);
    squares += v * v;
  }
  return 10.0 * (static_cast<double>(z.size()) - cosines) + squares;
}

// Σ w_i z_i^2 with w_i = 10^(decades · i/(n-1)).
double Ellipsoid(std::span<const double> z, double decades) {
  const double last = static_cast<double>(z.size()) - 1.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < z.size(); ++i)
    sum += std::pow(10.0, decades * i / last) * z[i] * z[i];
  return sum;
}

void Subtract(std::span<const double> x, const std::vector<double>& y, std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = x[i] - y[i];
}

void Condition(std::span<double> z, double alpha) {
  const int n = static_cast<int>(z.size());
  for (int i = 0; i < n; ++i) z[i] *= Conditioning(alpha, i, n);
}

// Q Λ^alpha R or R Λ^alpha Q: `left` · diag · `right`.
Matrix Conditioned(const Matrix& left, double alpha, const Matrix& right) {
  std::vector<double> d(left.n);
  for (int i = 0; i < left.n; ++i) d[i] = Conditioning(alpha, i, left.n);
  return Product(ScaleColumns(left, d), right);
}

}  // namespace

const char* BbobProblem::Name(int function) { return kNames[function - 1]; }
int BbobProblem::Group(int function) {
  static constexpr int kFirst[kGroups] = {1, 6, 10, 15, 20};
  int group = 0;
  while (group + 1 < kGroups && function >= kFirst[group + 1]) ++group;
  return group;
}
const char* BbobProblem::GroupName(int group) { return kGroupNames[group]; }

BbobProblem::BbobProblem(int function, int dim, int instance)
    : function_(function), n_(dim), instance_(instance) {
  if (function < 1 || function > kFunctions) throw std::invalid_argument("bbob: function 1..24");
  if (dim < 2) throw std::invalid_argument("bbob: dimension at least 2");
  if (instance < 1) throw std::invalid_argument("bbob: instance at least 1");
  std::seed_seq seed{function, dim, instance};
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> gauss;
  for (int i = 0; i < n_; ++i) {
    // Rounded to 1e-4 as the published instances are; never exactly 0.
    double v = std::round(1e4 * kShiftBound * (2.0 * unit(random) - 1.0)) / 1e4;
    xopt_.push_back(v == 0.0 ? -1e-5 : v);
    sign_.push_back(unit(random) < 0.5 ? -1.0 : 1.0);
  }
  // f_opt: a Cauchy draw of scale 100, clipped and rounded to hundredths.
  const double cauchy = 100.0 * gauss(random) / gauss(random);
  fopt_ = std::round(100.0 * std::clamp(cauchy, -kFoptBound, kFoptBound)) / 100.0;
  r_ = RandomRotation(n_, random);
  q_ = RandomRotation(n_, random);
  switch (function_) {
    case 4:  // the odd (1-based) coordinates of the optimum are positive
      for (int i = 0; i < n_; i += 2) xopt_[i] = std::fabs(xopt_[i]);
      break;
    case 5:
      for (int i = 0; i < n_; ++i) xopt_[i] = kBoxBound * sign_[i];
      break;
    case 6:
    case 13:
      m_ = Conditioned(q_, 10.0, r_);
      break;
    case 8:
      for (double& v : xopt_) v *= 0.75;
      break;
    case 9:
    case 19:  // z = c R x + 1/2 is 1 at x_opt
      for (int j = 0; j < n_; ++j) {
        double sum = 0.0;
        for (int i = 0; i < n_; ++i) sum += r_(i, j);
        xopt_[j] = sum * 0.5 / RosenbrockScale(n_);
      }
      break;
    case 15:
      m_ = Conditioned(r_, 10.0, q_);
      break;
    case 16:
      m_ = Conditioned(r_, 0.01, q_);
      break;
    case 20:
      for (int i = 0; i < n_; ++i) xopt_[i] = 0.5 * kSchwefelOptimum * sign_[i];
      break;
    case 21:
      SetUpGallagher(101, random);
      break;
    case 22:
      SetUpGallagher(21, random);
      break;
    case 23:
      m_ = Conditioned(q_, 100.0, r_);
      break;
    case 24:
      m_ = Conditioned(q_, 100.0, r_);
      for (int i = 0; i < n_; ++i) xopt_[i] = 0.5 * kLunacekMu0 * sign_[i];
      break;
    default:
      break;
  }
}

void BbobProblem::SetUpGallagher(int peaks, std::mt19937_64& random) {
  const bool many = peaks == 101;
  const double global_bound = many ? 4.0 : 3.92, local_bound = many ? 5.0 : 4.9;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> alphas(peaks - 1);
  for (int j = 0; j < peaks - 1; ++j) alphas[j] = std::pow(1000.0, 2.0 * j / (peaks - 2));
  std::shuffle(alphas.begin(), alphas.end(), random);
  alphas.insert(alphas.begin(), many ? 1000.0 : 1e6);
  std::vector<double> y(n_), ry(n_);
  for (int p = 0; p < peaks; ++p) {
    const double bound = p == 0 ? global_bound : local_bound;
    for (double& v : y) v = bound * (2.0 * unit(random) - 1.0);
    if (p == 0) xopt_ = y;
    Multiply(r_, y, ry);
    peak_z_.push_back(ry);
    std::vector<double> c(n_);
    for (int i = 0; i < n_; ++i) c[i] = Conditioning(alphas[p], i, n_) / std::pow(alphas[p], 0.25);
    std::shuffle(c.begin(), c.end(), random);
    peak_c_.push_back(c);
    peak_w_.push_back(p == 0 ? 10.0 : 1.1 + 8.0 * (p - 1) / (peaks - 2));
  }
}

double BbobProblem::operator()(std::span<const double> x) const {
  thread_local std::vector<double> z, t;
  z.resize(n_);
  t.resize(n_);
  return Raw(x.first(n_), z, t) + fopt_;
}

double BbobProblem::Raw(std::span<const double> x, std::span<double> z, std::span<double> t) const {
  switch (Group(function_)) {
    case 0:
      return Separable(x, z, t);
    case 1:
      return Moderate(x, z, t);
    case 2:
      return IllConditioned(x, z, t);
    case 3:
      return Multimodal(x, z, t);
    default:
      return WeakStructure(x, z, t);
  }
}

double BbobProblem::Separable(std::span<const double> x, std::span<double> z,
                              std::span<double>) const {
  Subtract(x, xopt_, z);
  switch (function_) {
    case 1:
      return std::inner_product(z.begin(), z.end(), z.begin(), 0.0);
    case 2:
      Oscillate(z);
      return Ellipsoid(z, 6.0);
    case 3:
      Oscillate(z);
      Asymmetrise(z, 0.2);
      Condition(z, 10.0);
      return Rastrigin(z);
    case 4:
      Oscillate(z);
      for (int i = 0; i < n_; ++i)
        z[i] *= (z[i] > 0 && i % 2 == 0 ? 10.0 : 1.0) * Conditioning(10.0, i, n_);
      return Rastrigin(z) + 100.0 * Penalty(x);
    default: {
      double sum = 0.0;
      for (int i = 0; i < n_; ++i) {
        const double s = sign_[i] * std::pow(10.0, i / (n_ - 1.0));
        const double zi = xopt_[i] * x[i] < kBoxBound * kBoxBound ? x[i] : xopt_[i];
        sum += 5.0 * std::fabs(s) - s * zi;
      }
      return sum;
    }
  }
}

double BbobProblem::Moderate(std::span<const double> x, std::span<double> z,
                             std::span<double> t) const {
  const double c = RosenbrockScale(n_);
  switch (function_) {
    case 6: {
      Subtract(x, xopt_, t);
      Multiply(m_, t, z);
      double sum = 0.0;
      for (int i = 0; i < n_; ++i) {
        const double s = z[i] * xopt_[i] > 0 ? 100.0 : 1.0;
        sum += s * s * z[i] * z[i];
      }
      return std::pow(Oscillate(sum), 0.9);
    }
    case 7: {
      Subtract(x, xopt_, t);
      Multiply(r_, t, z);
      Condition(z, 10.0);
      const double first = z[0];
      for (double& v : z)
        v = std::fabs(v) > 0.5 ? std::floor(0.5 + v) : std::floor(0.5 + 10.0 * v) / 10.0;
      Multiply(q_, z, t);
      return 0.1 * std::max(std::fabs(first) / 1e4, Ellipsoid(t, 2.0)) + Penalty(x);
    }
    case 8:
      for (int i = 0; i < n_; ++i) z[i] = c * (x[i] - xopt_[i]) + 1.0;
      return Rosenbrock(z);
    default:
      Multiply(r_, x, z);
      for (double& v : z) v = c * v + 0.5;
      return Rosenbrock(z);
  }
}

double BbobProblem::IllConditioned(std::span<const double> x, std::span<double> z,
                                   std::span<double> t) const {
  Subtract(x, xopt_, t);
  Multiply(function_ == 13 ? m_ : r_, t, z);
  double rest = 0.0;
  for (int i = 1; i < n_; ++i) rest += z[i] * z[i];
  switch (function_) {
    case 10:
      Oscillate(z);
      return Ellipsoid(z, 6.0);
    case 11: {
      Oscillate(z);
      double tail = 0.0;
      for (int i = 1; i < n_; ++i) tail += z[i] * z[i];
      return 1e6 * z[0] * z[0] + tail;
    }
    case 12: {
      Asymmetrise(z, 0.5);
      Multiply(r_, z, t);
      double tail = 0.0;
      for (int i = 1; i < n_; ++i) tail += t[i] * t[i];
      return t[0] * t[0] + 1e6 * tail;
    }
    case 13:
      return z[0] * z[0] + 100.0 * std::sqrt(rest);
    default: {
      double sum = 0.0;
      for (int i = 0; i < n_; ++i) sum += std::pow(std::fabs(z[i]), 2.0 + 4.0 * i / (n_ - 1.0));
      return std::sqrt(sum);
    }
  }
}

double BbobProblem::Multimodal(std::span<const double> x, std::span<double> z,
                               std::span<double> t) const {
  if (function_ == 19) {
    Multiply(r_, x, z);
    const double c = RosenbrockScale(n_);
    double sum = 0.0;
    for (int i = 0; i + 1 < n_; ++i) {
      const double zi = c * z[i] + 0.5, zn = c * z[i + 1] + 0.5;
      const double s = 100.0 * (zi * zi - zn) * (zi * zi - zn) + (zi - 1.0) * (zi - 1.0);
      sum += s / 4000.0 - std::cos(s);
    }
    return 10.0 * sum / (n_ - 1.0) + 10.0;
  }
  Subtract(x, xopt_, z);
  Multiply(r_, z, t);
  if (function_ == 15) {
    Oscillate(t);
    Asymmetrise(t, 0.2);
    Multiply(m_, t, z);
    return Rastrigin(z);
  }
  if (function_ == 16) {
    Oscillate(t);
    Multiply(m_, t, z);
    double f0 = 0.0, sum = 0.0;
    for (int k = 0; k < kWeierstrassTerms; ++k)
      f0 += std::pow(0.5, k) * std::cos(std::numbers::pi * std::pow(3.0, k));
    for (const double v : z) {
      for (int k = 0; k < kWeierstrassTerms; ++k)
        sum += std::pow(0.5, k) * std::cos(kTwoPi * std::pow(3.0, k) * (v + 0.5));
    }
    const double inner = sum / n_ - f0;
    return 10.0 * inner * inner * inner + 10.0 / n_ * Penalty(x);
  }
  Asymmetrise(t, 0.5);
  Multiply(q_, t, z);
  Condition(z, function_ == 17 ? 10.0 : 1000.0);
  double sum = 0.0;
  for (int i = 0; i + 1 < n_; ++i) {
    const double s = std::sqrt(z[i] * z[i] + z[i + 1] * z[i + 1]);
    const double sin = std::sin(50.0 * std::pow(s, 0.2));
    sum += std::sqrt(s) * (1.0 + sin * sin);
  }
  const double mean = sum / (n_ - 1.0);
  return mean * mean + 10.0 * Penalty(x);
}

double BbobProblem::Gallagher(std::span<const double> x, std::span<double> z) const {
  Multiply(r_, x, z);
  double best = 0.0;
  for (std::size_t p = 0; p < peak_w_.size(); ++p) {
    double q = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double d = z[i] - peak_z_[p][i];
      q += peak_c_[p][i] * d * d;
    }
    best = std::max(best, peak_w_[p] * std::exp(-q / (2.0 * n_)));
  }
  const double v = Oscillate(10.0 - best);
  return v * v + Penalty(x);
}

double BbobProblem::WeakStructure(std::span<const double> x, std::span<double> z,
                                  std::span<double> t) const {
  switch (function_) {
    case 20: {
      for (int i = 0; i < n_; ++i) t[i] = 2.0 * sign_[i] * x[i];
      for (int i = n_ - 1; i > 0; --i) t[i] += 0.25 * (t[i - 1] - 2.0 * std::fabs(xopt_[i - 1]));
      for (int i = 0; i < n_; ++i) {
        const double a = 2.0 * std::fabs(xopt_[i]);
        z[i] = 100.0 * (Conditioning(10.0, i, n_) * (t[i] - a) + a);
      }
      double sum = 0.0;
      for (const double v : z) sum += v * std::sin(std::sqrt(std::fabs(v)));
      for (int i = 0; i < n_; ++i) t[i] = z[i] / 100.0;
      return -sum / (100.0 * n_) + kSchwefelConstant + 100.0 * Penalty(t);
    }
    case 21:
    case 22:
      return Gallagher(x, z);
    case 23: {
      Subtract(x, xopt_, t);
      Multiply(m_, t, z);
      double product = 1.0;
      for (int i = 0; i < n_; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= kKatsuuraTerms; ++j) {
          const double v = std::ldexp(z[i], j);
          sum += std::fabs(v - std::nearbyint(v)) / std::ldexp(1.0, j);
        }
        product *= std::pow(1.0 + (i + 1) * sum, 10.0 / std::pow(n_, 1.2));
      }
      const double scale = 10.0 / (static_cast<double>(n_) * n_);
      return scale * product - scale + Penalty(x);
    }
    default: {
      const double d = 1.0, s = 1.0 - 1.0 / (2.0 * std::sqrt(n_ + 20.0) - 8.2);
      const double mu1 = -std::sqrt((kLunacekMu0 * kLunacekMu0 - d) / s);
      double near = 0.0, far = 0.0;
      for (int i = 0; i < n_; ++i) {
        const double h = 2.0 * sign_[i] * x[i];
        near += (h - kLunacekMu0) * (h - kLunacekMu0);
        far += (h - mu1) * (h - mu1);
        t[i] = h - kLunacekMu0;
      }
      Multiply(m_, t, z);
      double cosines = 0.0;
      for (const double v : z) cosines += std::cos(kTwoPi * v);
      return std::min(near, d * n_ + s * far) + 10.0 * (n_ - cosines) + 1e4 * Penalty(x);
    }
  }
}

}  // namespace tov_bbob
