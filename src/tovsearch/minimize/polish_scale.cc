#include "tovsearch/minimize/polish_scale.h"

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
std::vector<double> Column(std::span<const std::vector<double>> points, std::size_t c, bool inX) {
  std::vector<double> t;
  for (const std::vector<double>& p : points) t.push_back(inX ? std::exp(p[c]) : p[c]);
  double mean = 0.0;
  for (double v : t) mean += v;
  mean /= static_cast<double>(t.size());
  double spread = 0.0;
  for (double& v : t) {
    v -= mean;
    spread = std::max(spread, std::fabs(v));
  }
  if (spread > 0.0) {
    for (double& v : t) v /= spread;
  }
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

}  // namespace

std::vector<char> FitInUserScale(std::span<const std::vector<double>> points,
                                 std::span<const double> values, std::span<const char> logs) {
  const std::size_t terms = 1 + 2 * logs.size();
  if (logs.size() > kMostFittedCoordinates || points.size() < terms + kSpareFitPoints) return {};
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
  // The centre and the last step's points, those with a finite value.
  const int n = static_cast<int>(searcher.m_args.size());
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  auto take = [&](const CTovPoint& p) {
    if (p.m_count != n || !std::isfinite(p.m_value)) return;
    points.emplace_back(p.m_args, p.m_args + n);
    values.push_back(p.m_value);
  };
  take(searcher.m_center);
  for (const CTovPoint* p : searcher.m_points) take(*p);
  return FitInUserScale(points, values, logs);
}

}  // namespace tov_detail
