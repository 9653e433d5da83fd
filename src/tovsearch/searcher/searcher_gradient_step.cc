// Scenario 2: after each step, a line search from the step's best point along the descent
// direction estimated from the step's points.
#include "tovsearch/platform/platform.h"
#include "tovsearch/searcher/search_values.h"
#include "tovsearch/searcher/searcher.h"

using tov_detail::CountCalls;
using tov_detail::NotWorse;

void CTovSearcher::GradientStep(const CTovPoint* stepBest, _ThreadInfo* info) {
  if (m_gradient.Calculate(stepBest, &m_points) == 0) return;
  if (m_log != 0) m_fileLog.PutVal("\nGradient: ", m_gradient.m_grad, m_gradient.m_count);
  if (m_minOnLine.Init(&m_args, &m_gradient, m_fun) == 0) return;
  double v = 0.0;
  try {
    v = m_minOnLine.Find();
  } catch (...) {
    CountCalls(m_calls, m_minOnLine.m_calls);  // what returned before the exception
    throw;
  }
  // Every evaluation of the line search counts, accepted or not.
  CountCalls(m_calls, m_minOnLine.m_calls);
  // An equal value is accepted; a value that is not a number never is.
  if (!NotWorse(v, m_minFun) || !m_hasCenter) return;

  m_minFun = v;
  m_center.m_value = v;
  const int n = m_center.m_count < m_minOnLine.m_count ? m_center.m_count : m_minOnLine.m_count;
  for (int i = 0; i < n; ++i) m_center.m_args[i] = m_minOnLine.m_args[i];
  ChangeRangeArgs(1, 1);
  if (info != nullptr) tov_platform::NotifyMinimum(info, v, m_calls);
  if (m_log != 0) {
    m_fileLog.PutVal("\nFun(on line): ", m_minFun);
    m_fileLog.PutVal(" Args: ", m_center.m_args, m_center.m_count);
  }
}
