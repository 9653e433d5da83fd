// The building blocks of the BBOB noiseless functions: the oscillation and asymmetry
// transformations, the conditioning diagonal, the boundary penalty and the random orthogonal
// matrices of an instance. Indices are 0-based: the published i = 1..n is i + 1 here.
#ifndef TOVSEARCH_BENCH_QUALITY_BBOB_TRANSFORMS_H_
#define TOVSEARCH_BENCH_QUALITY_BBOB_TRANSFORMS_H_

#include <random>
#include <span>
#include <vector>

namespace tov_bbob {

// A square matrix, row-major.
struct Matrix {
  int n = 0;
  std::vector<double> a;  // n × n
  double operator()(int row, int column) const { return a[row * n + column]; }
};

// T_osz of one coordinate: a smooth, sign-preserving oscillation of log|x|.
double Oscillate(double x);
// T_osz of every coordinate, in place.
void Oscillate(std::span<double> x);
// T_asy^beta in place: x_i^(1 + beta · i/(n-1) · sqrt(x_i)) for x_i > 0.
void Asymmetrise(std::span<double> x, double beta);
// The i-th entry of Λ^alpha in n dimensions: alpha^(i / (2(n-1))).
double Conditioning(double alpha, int i, int n);
// Σ max(0, |x_i| - 5)^2.
double Penalty(std::span<const double> x);

// y = m x.
void Multiply(const Matrix& m, std::span<const double> x, std::span<double> y);
// m with its columns scaled: m · diag(d).
Matrix ScaleColumns(Matrix m, std::span<const double> d);
// a · b.
Matrix Product(const Matrix& a, const Matrix& b);
// A uniformly random orthogonal matrix: Gram-Schmidt of a Gaussian matrix.
Matrix RandomRotation(int n, std::mt19937_64& random);

}  // namespace tov_bbob

#endif  // TOVSEARCH_BENCH_QUALITY_BBOB_TRANSFORMS_H_
