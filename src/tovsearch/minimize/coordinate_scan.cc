#include "tovsearch/minimize/coordinate_scan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace tov_detail {

namespace {

// Points of each zoom around a dip, spread evenly inside its bracket; the bracket then narrows
// to the spacing of its points on either side of the best, 2/9 of its half-width.
constexpr int kZoomPoints = 8;

// Keeps `value` at `x` among the `keep` lowest distinct points, in the best point's order.
void KeepLowest(double value, std::span<const double> x, std::size_t keep,
                std::vector<BestPoint>& lowest) {
  if (std::isnan(value)) return;
  const auto beats = [&](const BestPoint& p) { return Beats(value, x, true, p.value, p.x); };
  if (lowest.size() == keep && !beats(lowest.back())) return;
  for (const BestPoint& p : lowest) {
    if (std::equal(p.x.begin(), p.x.end(), x.begin(), x.end())) return;
  }
  const auto at = std::find_if(lowest.begin(), lowest.end(), beats);
  lowest.insert(at, BestPoint{true, value, std::vector<double>(x.begin(), x.end())});
  if (lowest.size() > keep) lowest.pop_back();
}

// The points of one round along coordinate `i` of `x`, at the coordinate values `at`.
class Line {
 public:
  Line(std::span<const double> x, std::size_t i, std::size_t keep)
      : m_x(x.begin(), x.end()), m_i(i), m_keep(keep) {}

  // Evaluates the points with coordinate i at `at`, in order, offering each to `out.best`;
  // false when the round was cut.
  bool Evaluate(std::span<const double> at, std::vector<double>& values, Round& round,
                ScanOutcome& out) {
    const std::size_t n = m_x.size();
    m_flat.resize(at.size() * n);
    m_points.clear();
    for (std::size_t k = 0; k < at.size(); ++k) {
      double* p = m_flat.data() + k * n;
      std::copy(m_x.begin(), m_x.end(), p);
      p[m_i] = at[k];
      m_points.push_back(p);
    }
    values.assign(at.size(), 0.0);
    const std::size_t made = round.Evaluate(m_points, values);
    out.made += static_cast<long long>(made);
    for (std::size_t k = 0; k < made; ++k) {
      const std::span<const double> point(m_points[k], n);
      out.best.Offer(values[k], point);
      KeepLowest(values[k], point, m_keep, out.lowest);
    }
    if (made == at.size()) return true;
    out.cut = true;
    return false;
  }

 private:
  std::vector<double> m_x;
  std::size_t m_i;
  std::size_t m_keep;
  std::vector<double> m_flat;
  std::vector<const double*> m_points;
};

// The grid's dips: points no higher than their neighbours, the lowest first (the earlier of
// equal values first), at most kScanDips.
std::vector<std::size_t> Dips(const std::vector<double>& v) {
  std::vector<std::size_t> dips;
  for (std::size_t j = 0; j < v.size(); ++j) {
    if (std::isnan(v[j])) continue;
    const bool left = j == 0 || std::isnan(v[j - 1]) || v[j] <= v[j - 1];
    const bool right = j + 1 == v.size() || std::isnan(v[j + 1]) || v[j] <= v[j + 1];
    if (left && right) dips.push_back(j);
  }
  std::stable_sort(dips.begin(), dips.end(),
                   [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  if (dips.size() > static_cast<std::size_t>(kScanDips)) dips.resize(kScanDips);
  return dips;
}

struct Dip {
  double at;     // the best coordinate value found so far
  double value;  // f there
};

// Narrows every dip's bracket kScanZooms times, all dips' points in one round each time.
bool Zoom(std::vector<Dip>& dips, double halfWidth, double lo, double hi, Line& line, Round& round,
          ScanOutcome& out) {
  std::vector<double> at, values;
  for (int z = 0; z < kScanZooms; ++z) {
    at.clear();
    for (const Dip& d : dips) {
      for (int k = 0; k < kZoomPoints; ++k) {
        const double offset = halfWidth * (-1.0 + 2.0 * (k + 1) / (kZoomPoints + 1));
        at.push_back(std::clamp(d.at + offset, lo, hi));
      }
    }
    if (!line.Evaluate(at, values, round, out)) return false;
    for (std::size_t d = 0; d < dips.size(); ++d) {
      for (int k = 0; k < kZoomPoints; ++k) {
        const std::size_t i = d * kZoomPoints + static_cast<std::size_t>(k);
        if (values[i] < dips[d].value) dips[d] = {at[i], values[i]};
      }
    }
    halfWidth *= 2.0 / (kZoomPoints + 1);
  }
  return true;
}

// Scans coordinate `i` of the best point; false when the run was cut.
bool ScanCoordinate(const ScanTask& task, std::size_t i, Round& round, ScanOutcome& out) {
  const double lo = task.lower[i], hi = task.upper[i];
  const double spacing = (hi - lo) / (kScanGridPoints - 1);
  out.step[i] = spacing;
  if (!(spacing > 0.0)) return true;
  Line line(out.best.x, i, static_cast<std::size_t>(std::max(task.keep, 1)));
  std::vector<double> grid(kScanGridPoints), values;
  for (int j = 0; j < kScanGridPoints; ++j) grid[static_cast<std::size_t>(j)] = lo + spacing * j;
  grid.back() = hi;
  if (!line.Evaluate(grid, values, round, out)) return false;
  std::vector<Dip> dips;
  for (const std::size_t j : Dips(values)) dips.push_back({grid[j], values[j]});
  return dips.empty() || Zoom(dips, spacing, lo, hi, line, round, out);
}

}  // namespace

long long ScanEvaluations(int n) {
  return static_cast<long long>(n) * (kScanGridPoints + kScanDips * kScanZooms * kZoomPoints);
}

ScanOutcome RunCoordinateScan(const ScanTask& task, Round& round) {
  ScanOutcome out;
  if (!out.best.Offer(task.startValue, task.start)) return out;  // no number to improve on
  out.lowest.push_back(out.best);
  out.step.assign(task.start.size(), 0.0);
  for (std::size_t i = 0; i < task.start.size(); ++i) {
    if (!ScanCoordinate(task, i, round, out)) return out;
    if (task.progress) task.progress();
  }
  return out;
}

}  // namespace tov_detail
