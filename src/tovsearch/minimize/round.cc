#include "tovsearch/minimize/round.h"

#include <algorithm>

#include "tovsearch/searcher/run_aborted.h"

namespace tov_detail {

Round::Round(Budget& budget, Evaluator& evaluator, int threads, int n)
    : m_budget(budget), m_evaluator(evaluator), m_threads(ResolveThreads(threads)), m_n(n) {}

std::size_t Round::Evaluate(std::span<const double* const> points, std::span<double> values) {
  // Cut to the budget here, in order, so that the points evaluated never depend on which
  // thread reached the budget first.
  const long long left = m_budget.remaining();
  const std::size_t count =
      std::min<std::size_t>(points.size(), left < 0 ? 0 : static_cast<std::size_t>(left));
  if (count == 0) return 0;
  while (m_points.size() < count) m_points.emplace_back(m_n);
  m_pointers.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy(points[i], points[i] + m_n, m_points[i].m_args);
    m_pointers[i] = &m_points[i];
  }
  const Objective objective{nullptr, m_budget.batched() ? nullptr : Budget::Call, &m_budget,
                            m_budget.batched() ? Budget::CallBatch : nullptr};
  int made = 0;
  try {
    m_evaluator.Evaluate(objective, m_pointers.data(), static_cast<int>(count), m_n, m_threads,
                         nullptr, made);
  } catch (const RunAborted&) {
    return 0;  // the budget keeps what was evaluated; the run ends
  }
  for (std::size_t i = 0; i < count; ++i) values[i] = m_points[i].m_value;
  return count;
}

}  // namespace tov_detail
