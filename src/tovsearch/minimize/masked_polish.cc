#include "tovsearch/minimize/masked_polish.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tov_detail {

namespace {

struct Masked {
  std::vector<int> moved;    // the full coordinate of each moved one
  std::vector<char> inX;     // per moved one: 1 when the method moves it as x
  std::vector<double> full;  // the point evaluate sees
  LocalEvaluate evaluate;
  LocalEvaluateBatch evaluateBatch;
  void* context;
  std::vector<std::vector<double>> fulls;  // a batch's points as evaluate sees them
  std::vector<const double*> pointers;

  // The search's coordinate of the method's coordinate j.
  double Searched(std::size_t j, double v) const { return inX[j] != 0 ? std::log(v) : v; }

  // `full` with the method's coordinates x in place.
  void Fill(const double* x, std::vector<double>& point) const {
    for (std::size_t j = 0; j < moved.size(); ++j) point[moved[j]] = Searched(j, x[j]);
  }

  static bool Evaluate(const double* x, double* value, void* self) {
    Masked& m = *static_cast<Masked*>(self);
    m.Fill(x, m.full);
    return m.evaluate(m.full.data(), value, m.context);
  }

  static std::size_t EvaluateBatch(const double* const* points, std::size_t count, double* values,
                                   void* self) {
    Masked& m = *static_cast<Masked*>(self);
    m.fulls.resize(count, m.full);
    m.pointers.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      m.Fill(points[i], m.fulls[i]);
      m.pointers[i] = m.fulls[i].data();
    }
    return m.evaluateBatch(m.pointers.data(), count, values, m.context);
  }
};

}  // namespace

int MovableCount(std::span<const char> movable, int n) {
  if (movable.empty()) return n;
  return static_cast<int>(std::count_if(movable.begin(), movable.end(), [](char c) { return c; }));
}

LocalOutcome LocalMinimizeMasked(LocalKind kind, int n, const double* lower, const double* upper,
                                 double* x, const double* step, double xtolRel,
                                 LocalEvaluate evaluate, void* context,
                                 LocalEvaluateBatch evaluateBatch, std::span<const char> movable,
                                 std::span<const char> inX) {
  Masked m{{}, {}, std::vector<double>(x, x + n), evaluate, evaluateBatch, context, {}, {}};
  std::vector<double> lo, hi, at, steps;
  for (int i = 0; i < n; ++i) {
    if (movable[static_cast<unsigned>(i)] == 0) continue;
    const bool asX = !inX.empty() && inX[static_cast<unsigned>(i)] != 0;
    m.moved.push_back(i);
    m.inX.push_back(asX ? 1 : 0);
    lo.push_back(lower[i]);
    hi.push_back(upper[i]);
    at.push_back(asX ? std::clamp(std::exp(x[i]), lower[i], upper[i]) : x[i]);
    steps.push_back(step[i]);
  }
  const LocalOutcome outcome = LocalMinimize(
      kind, static_cast<int>(m.moved.size()), lo.data(), hi.data(), at.data(), steps.data(),
      xtolRel, Masked::Evaluate, &m, evaluateBatch != nullptr ? Masked::EvaluateBatch : nullptr);
  for (std::size_t j = 0; j < m.moved.size(); ++j) x[m.moved[j]] = m.Searched(j, at[j]);
  return outcome;
}

}  // namespace tov_detail
