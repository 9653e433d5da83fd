#include "tovsearch/minimize/polish_scale.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace tov_detail {

namespace {

// Points beyond the model's terms the fit needs before it decides: with fewer, a fit in either
// coordinates comes close to the values by its freedom alone.
constexpr int kSpareFitPoints = 3;
// Beyond this many searched coordinates no fit is made (every argument polished in log x): the
// choice, one fit per coordinate per pass, would grow with their cube.
constexpr std::size_t kMostFittedCoordinates = 20;
// A column whose part not explained by the columns before it is below this share of its norm
// adds nothing (a coordinate the points barely vary in): it is left out of the model.
constexpr double kDependentColumn = 1e-10;
// The fit with coordinates in x must be this much closer than the one in log x alone: the
// argument was declared a log scale, and a function smooth in log x but no quadratic there
// (Σ (log10 xᵢ + 4)⁴) fitted up to 70 times closer in x over a wide window, yet its polish in
// x took twice the evaluations (3 and 5 arguments: 321 and 487 to 1e-6, 168 and 315 in log x).
// Functions quadratic in x fitted a million times closer and more.
constexpr double kMuchCloser = 1e-3;

// The coordinate of every point in the fit's scale: x for a log-scale coordinate in x, else as
// searched; centred on their mean and scaled to unit spread, so that the squares stay sized.
// `mean` and `spread` (if given) receive the centring and the scale.
std::vector<double> Column(std::span<const std::vector<double>> points, std::size_t c, bool inX,
                           double* mean = nullptr, double* spread = nullptr) {
  std::vector<double> t;
  for (const std::vector<double>& p : points) t.push_back(inX ? std::exp(p[c]) : p[c]);
  double m = 0.0;
  for (double v : t) m += v;
  m /= static_cast<double>(t.size());
  double s = 0.0;
  for (double& v : t) {
    v -= m;
    s = std::max(s, std::fabs(v));
  }
  if (s > 0.0) {
    for (double& v : t) v /= s;
  }
  if (mean != nullptr) *mean = m;
  if (spread != nullptr) *spread = s > 0.0 ? s : 1.0;
  return t;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Takes from `r` its part along `q` (of unit norm).
void Remove(std::vector<double>& r, const std::vector<double>& q) {
  const double along = Dot(q, r);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] -= along * q[i];
}

// The least-squares residual of the values against 1, tᵢ and tᵢ² of every coordinate (the
// coordinates `inX` marks as x), by Gram-Schmidt on the model's columns: the part of the
// values no column explains.
double Residual(std::span<const std::vector<double>> points, std::span<const double> values,
                std::span<const char> inX) {
  std::vector<std::vector<double>> columns{std::vector<double>(points.size(), 1.0)};
  for (std::size_t c = 0; c < inX.size(); ++c) {
    std::vector<double> t = Column(points, c, inX[c] != 0);
    std::vector<double> square(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) square[i] = t[i] * t[i];
    columns.push_back(std::move(t));
    columns.push_back(std::move(square));
  }
  std::vector<std::vector<double>> basis;
  for (std::vector<double>& column : columns) {
    const double norm = std::sqrt(Dot(column, column));
    for (const std::vector<double>& q : basis) Remove(column, q);
    const double left = std::sqrt(Dot(column, column));
    if (!(left > kDependentColumn * norm)) continue;
    for (double& v : column) v /= left;
    basis.push_back(std::move(column));
  }
  std::vector<double> r(values.begin(), values.end());
  for (const std::vector<double>& q : basis) Remove(r, q);
  return Dot(r, r);
}

// Whether separable quadratics in `coordinates` coordinates are fitted to `points` points.
bool Fittable(std::size_t coordinates, std::size_t points) {
  return coordinates <= kMostFittedCoordinates && points >= 1 + 2 * coordinates + kSpareFitPoints;
}

// The centre and the last step's points of `searcher`, those with a finite value.
void LastPoints(const CTovSearcher& searcher, std::vector<std::vector<double>>& points,
                std::vector<double>& values) {
  const int n = static_cast<int>(searcher.m_args.size());
  auto take = [&](const CTovPoint& p) {
    if (p.m_count != n || !std::isfinite(p.m_value)) return;
    points.emplace_back(p.m_args, p.m_args + n);
    values.push_back(p.m_value);
  };
  take(searcher.m_center);
  for (const CTovPoint* p : searcher.m_points) take(*p);
}

}  // namespace

std::vector<char> FitInUserScale(std::span<const std::vector<double>> points,
                                 std::span<const double> values, std::span<const char> logs) {
  if (!Fittable(logs.size(), points.size())) return {};
  // From every log-scale coordinate in x, each goes back to log x where that fits no worse.
  std::vector<char> inX(logs.begin(), logs.end());
  double residual = Residual(points, values, inX);
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t c = 0; c < inX.size(); ++c) {
      if (inX[c] == 0) continue;
      inX[c] = 0;
      const double back = Residual(points, values, inX);
      if (back <= residual) {
        residual = back;
        moved = true;
      } else {
        inX[c] = 1;
      }
    }
  }
  const std::vector<char> searched(logs.size(), 0);
  const bool closer = residual < kMuchCloser * Residual(points, values, searched);
  if (!closer || std::none_of(inX.begin(), inX.end(), [](char c) { return c != 0; })) return {};
  return inX;
}

std::vector<char> PolishInUserScale(const CTovSearcher& searcher, const ArgumentKinds& kinds) {
  const std::vector<char>& logs = kinds.logs();
  if (std::none_of(logs.begin(), logs.end(), [](char c) { return c != 0; })) return {};
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  LastPoints(searcher, points, values);
  return FitInUserScale(points, values, logs);
}

std::vector<double> FittedMinimum(std::span<const std::vector<double>> points,
                                  std::span<const double> values, std::span<const char> inX,
                                  std::span<const double> lower, std::span<const double> upper) {
  const std::size_t n = inX.size();
  if (!Fittable(n, points.size())) return {};
  const std::size_t terms = 1 + 2 * n;
  const auto m = static_cast<Eigen::Index>(points.size());
  Eigen::MatrixXd a(m, static_cast<Eigen::Index>(terms));
  std::vector<double> mean(n), spread(n);
  a.col(0).setOnes();
  for (std::size_t c = 0; c < n; ++c) {
    const std::vector<double> t = Column(points, c, inX[c] != 0, &mean[c], &spread[c]);
    for (Eigen::Index i = 0; i < m; ++i) {
      const double ti = t[static_cast<std::size_t>(i)];
      a(i, static_cast<Eigen::Index>(1 + 2 * c)) = ti;
      a(i, static_cast<Eigen::Index>(2 + 2 * c)) = ti * ti;
    }
  }
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(values.data(), m);
  const Eigen::VectorXd beta = a.colPivHouseholderQr().solve(b);
  std::vector<double> x(n);
  for (std::size_t c = 0; c < n; ++c) {
    const double slope = beta(static_cast<Eigen::Index>(1 + 2 * c));
    const double curvature = beta(static_cast<Eigen::Index>(2 + 2 * c));
    if (!(curvature > 0.0) || !std::isfinite(slope)) return {};
    const double v = mean[c] + spread[c] * (-slope / (2.0 * curvature));
    const double searched = inX[c] != 0 ? (v > 0.0 ? std::log(v) : lower[c]) : v;
    x[c] = std::clamp(searched, lower[c], upper[c]);
  }
  return x;
}

std::vector<double> PolishFittedStart(const CTovSearcher& searcher, std::span<const char> inX,
                                      std::span<const double> lower,
                                      std::span<const double> upper) {
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  LastPoints(searcher, points, values);
  return FittedMinimum(points, values, inX, lower, upper);
}

}  // namespace tov_detail
