#include "tovsearch/minimize/warm_start.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/log/number_text.h"
#include "tovsearch/searcher/run_aborted.h"

namespace tov_detail {

namespace {

void CheckPoint(std::span<const tovsearch::Bound> bounds, const std::vector<double>& x,
                const std::string& what) {
  const auto refuse = [&what](const std::string& why) {
    throw std::invalid_argument("tovsearch::Minimize: " + what + ": " + why);
  };
  if (x.size() != bounds.size()) {
    refuse(std::to_string(x.size()) + " coordinates, not " + std::to_string(bounds.size()));
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(x[i] >= bounds[i].lower && x[i] <= bounds[i].upper)) {
      refuse("coordinate " + std::to_string(i) + " = " + ShortestText(x[i]) + " is outside [" +
             ShortestText(bounds[i].lower) + ", " + ShortestText(bounds[i].upper) + "]");
    }
  }
}

}  // namespace

void WarmStart::Validate(std::span<const tovsearch::Bound> bounds,
                         const tovsearch::Options& options) {
  for (std::size_t k = 0; k < options.x0.size(); ++k) {
    CheckPoint(bounds, options.x0[k], "x0[" + std::to_string(k) + "]");
  }
  for (std::size_t k = 0; k < options.evaluated.size(); ++k) {
    CheckPoint(bounds, options.evaluated[k].x, "evaluated[" + std::to_string(k) + "].x");
  }
}

WarmStart::WarmStart(const tovsearch::Options& options, Budget& budget) {
  for (const tovsearch::EvaluatedPoint& p : options.evaluated) m_best.Offer(p.value, p.x);
  if (m_best.has) budget.Restore(0, true, m_best.value, m_best.x);
  m_kinds = &budget.kinds();
  if (options.x0.empty()) return;
  // The points as the search has them, and as f sees them (rounded to the grid, fixed
  // arguments at their values).
  std::vector<std::vector<double>> searched, seen;
  for (const std::vector<double>& x : options.x0) {
    searched.push_back(m_kinds->plain() ? x : m_kinds->ToSearch(x));
    seen.push_back(x);
    if (!m_kinds->plain()) m_kinds->ToUser(searched.back().data(), seen.back().data());
  }
  const int n = static_cast<int>(searched.front().size());
  std::vector<double> values(options.x0.size(), std::numeric_limits<double>::quiet_NaN());
  std::size_t made = 0;
  if (budget.batched()) {
    std::vector<const double*> points;
    for (const std::vector<double>& z : searched) points.push_back(z.data());
    try {
      Budget::CallBatch(points.data(), static_cast<int>(points.size()), n, values.data(), &budget);
      made = points.size();
    } catch (const RunAborted&) {
      // The budget, a stop or the batch function cut the batch short: the run ends at once.
      return;
    }
  } else {
    while (made < searched.size() && budget.TryEvaluate(searched[made].data(), &values[made])) {
      ++made;
    }
  }
  for (std::size_t k = 0; k < made; ++k) m_best.Offer(values[k], seen[k]);
}

void WarmStart::Seed(CTovSearcher& searcher) const {
  if (!m_best.has) return;
  CheckpointAccess::SeedCentre(
      searcher, m_kinds == nullptr || m_kinds->plain() ? m_best.x : m_kinds->ToSearch(m_best.x),
      m_best.value);
}

}  // namespace tov_detail
