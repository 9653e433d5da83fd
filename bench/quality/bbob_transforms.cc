#include "bench/quality/bbob_transforms.h"

#include <cmath>

namespace tov_bbob {

double Oscillate(double x) {
  if (x == 0.0) return 0.0;
  const double h = std::log(std::fabs(x));
  const double c1 = x > 0 ? 10.0 : 5.5;
  const double c2 = x > 0 ? 7.9 : 3.1;
  return std::copysign(std::exp(h + 0.049 * (std::sin(c1 * h) + std::sin(c2 * h))), x);
}

void Oscillate(std::span<double> x) {
  for (double& v : x) v = Oscillate(v);
}

void Asymmetrise(std::span<double> x, double beta) {
  const double last = static_cast<double>(x.size()) - 1.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] > 0) x[i] = std::pow(x[i], 1.0 + beta * (i / last) * std::sqrt(x[i]));
  }
}

double Conditioning(double alpha, int i, int n) { return std::pow(alpha, 0.5 * i / (n - 1.0)); }

double Penalty(std::span<const double> x) {
  double sum = 0.0;
  for (const double v : x) {
    const double out = std::fabs(v) - 5.0;
    if (out > 0) sum += out * out;
  }
  return sum;
}

void Multiply(const Matrix& m, std::span<const double> x, std::span<double> y) {
  for (int i = 0; i < m.n; ++i) {
    double sum = 0.0;
    const double* row = &m.a[i * m.n];
    for (int j = 0; j < m.n; ++j) sum += row[j] * x[j];
    y[i] = sum;
  }
}

Matrix ScaleColumns(Matrix m, std::span<const double> d) {
  for (int i = 0; i < m.n; ++i) {
    for (int j = 0; j < m.n; ++j) m.a[i * m.n + j] *= d[j];
  }
  return m;
}

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix c{a.n, std::vector<double>(a.a.size(), 0.0)};
  for (int i = 0; i < a.n; ++i) {
    for (int k = 0; k < a.n; ++k) {
      for (int j = 0; j < a.n; ++j) c.a[i * a.n + j] += a(i, k) * b(k, j);
    }
  }
  return c;
}

Matrix RandomRotation(int n, std::mt19937_64& random) {
  std::normal_distribution<double> gauss;
  Matrix m{n, std::vector<double>(static_cast<std::size_t>(n) * n)};
  for (double& v : m.a) v = gauss(random);
  // Rows made orthonormal one after the other.
  for (int i = 0; i < n; ++i) {
    double* row = &m.a[i * n];
    for (int k = 0; k < i; ++k) {
      const double* done = &m.a[k * n];
      double dot = 0.0;
      for (int j = 0; j < n; ++j) dot += row[j] * done[j];
      for (int j = 0; j < n; ++j) row[j] -= dot * done[j];
    }
    double norm = 0.0;
    for (int j = 0; j < n; ++j) norm += row[j] * row[j];
    norm = std::sqrt(norm);
    for (int j = 0; j < n; ++j) row[j] /= norm;
  }
  return m;
}

}  // namespace tov_bbob
