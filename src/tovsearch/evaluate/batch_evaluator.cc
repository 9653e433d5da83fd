// A batch by the host's hook: one call for all the points of a step.
#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "tovsearch/evaluate/evaluator.h"

namespace tov_detail {

bool Evaluator::EvaluateByHook(const Objective& objective, CTovPoint* const* points, int count,
                               int n, const CTovEvent* stop, int& made) {
  // Sized once for the largest batch; later steps reuse the arrays.
  if (m_pointers.size() < static_cast<unsigned>(count)) {
    try {
      m_pointers.resize(static_cast<unsigned>(count));
      m_values.resize(static_cast<unsigned>(count));
    } catch (const std::bad_alloc&) {
      // Without the arrays the hook gets the points one at a time.
      for (int i = 0; i < count; ++i) {
        points[i]->m_value = objective.One(points[i]->m_args, n);
        ++made;
      }
      return stop != nullptr && stop->IsSet() != 0;
    }
  }
  for (int i = 0; i < count; ++i) m_pointers[static_cast<unsigned>(i)] = points[i]->m_args;
  // A value the hook leaves unset is NaN, which loses against every number.
  std::fill(m_values.begin(), m_values.begin() + count, std::numeric_limits<double>::quiet_NaN());
  const auto start = std::chrono::steady_clock::now();
  objective.batch(m_pointers.data(), count, n, m_values.data(), objective.context);
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  m_nsPerHookBatch = Averaged(m_nsPerHookBatch, ns);
  for (int i = 0; i < count; ++i) points[i]->m_value = m_values[static_cast<unsigned>(i)];
  made = count;
  return stop != nullptr && stop->IsSet() != 0;
}

}  // namespace tov_detail
