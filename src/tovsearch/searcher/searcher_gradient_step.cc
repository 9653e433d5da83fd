// Scenario 2: after each step, a line search from the step's best point along the descent
// direction estimated from the step's points.
#include <algorithm>
#include <new>
#include <span>
#include <vector>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/linesearch/section_search.h"
#include "tovsearch/platform/platform.h"
#include "tovsearch/searcher/run_aborted.h"
#include "tovsearch/searcher/search_values.h"
#include "tovsearch/searcher/searcher.h"

using tov_detail::CountCalls;
using tov_detail::NotWorse;

namespace {

// The line search's objective when it is not the plain m_fun: the searcher's one-point
// objective, within the searcher's evaluation limit. A line search cut short by the limit ends
// the run, since Brent's method cannot stop half-way.
double LineObjective(const double* x, int n, void* context) {
  const CTovSearcher& s = *static_cast<const CTovSearcher*>(context);
  if (s.m_maxCalls > 0 &&
      static_cast<long long>(s.m_calls) + s.m_minOnLine.m_calls >= s.m_maxCalls) {
    throw tov_detail::RunAborted{};
  }
  const tov_detail::Objective objective{s.m_fun, s.m_funCtx, s.m_context, s.m_batchFun};
  return objective.One(x, n);
}

}  // namespace

void CTovSearcher::GradientStep(const CTovPoint* stepBest, _ThreadInfo* info) {
  if (m_gradient.Calculate(stepBest, &m_points) == 0) return;
  if (m_log != 0) m_fileLog.PutVal("\nGradient: ", m_gradient.m_grad, m_gradient.m_count);
  // With the limit spent the step ends here; the run ends before the next one.
  if (CallsLeft(1) == 0) return;
  const bool plain = m_fun != nullptr && m_funCtx == nullptr && m_maxCalls <= 0;
  const int bound = plain ? m_minOnLine.Init(&m_args, &m_gradient, m_fun)
                          : m_minOnLine.Init(&m_args, &m_gradient, LineObjective, this);
  if (bound == 0) return;
  double v = 0.0;
  bool found = true;
  try {
    if (m_linePoints > 1) {
      found = LineSearchInRounds(v);
    } else {
      v = m_minOnLine.Find();
    }
  } catch (...) {
    CountCalls(m_calls, m_minOnLine.m_calls);  // what returned before the exception
    throw;
  }
  // Every evaluation of the line search counts, accepted or not.
  CountCalls(m_calls, m_minOnLine.m_calls);
  // An equal value is accepted; a value that is not a number never is.
  if (!found || !NotWorse(v, m_minFun) || !m_hasCenter) return;

  m_minFun = v;
  m_center.m_value = v;
  const int n = m_center.m_count < m_minOnLine.m_count ? m_center.m_count : m_minOnLine.m_count;
  for (int i = 0; i < n; ++i) m_center.m_args[i] = m_minOnLine.m_args[i];
  ChangeRangeArgs(1, 1);
  if (info != nullptr) tov_platform::NotifyMinimum(info, v, m_calls, m_yieldMs);
  if (m_log != 0) {
    m_fileLog.PutVal("\nFun(on line): ", m_minFun);
    m_fileLog.PutVal(" Args: ", m_center.m_args, m_center.m_count);
  }
}

bool CTovSearcher::LineSearchInRounds(double& value) {
  const int n = m_minOnLine.m_count;
  const double* direction = m_gradient.m_grad;
  const double* base = m_gradient.m_point.m_args;
  std::vector<CTovPoint> round(static_cast<unsigned>(m_linePoints), CTovPoint(n));
  std::vector<CTovPoint*> pointers;
  for (CTovPoint& p : round) pointers.push_back(&p);
  m_minOnLine.m_calls = 0;
  const auto evaluate = [&](std::span<const double> steps, std::span<double> values) {
    const int wanted = static_cast<int>(steps.size());
    int count = wanted;
    if (m_maxCalls > 0) {
      const long long left = static_cast<long long>(m_maxCalls) - m_calls - m_minOnLine.m_calls;
      count = static_cast<int>(std::clamp<long long>(left, 0, wanted));
    }
    for (int i = 0; i < count; ++i) {
      double* x = round[static_cast<unsigned>(i)].m_args;
      for (int j = 0; j < n; ++j) x[j] = steps[static_cast<unsigned>(i)] * direction[j] + base[j];
    }
    int made = 0;
    try {
      EvaluatePlaced(pointers.data(), count, made);
    } catch (...) {
      CountCalls(m_minOnLine.m_calls, made);
      throw;
    }
    CountCalls(m_minOnLine.m_calls, made);
    // Like Brent's, a line search cut short by the limit ends the run.
    if (count < wanted) throw tov_detail::RunAborted{};
    for (int i = 0; i < count; ++i) {
      values[static_cast<unsigned>(i)] = round[static_cast<unsigned>(i)].m_value;
    }
  };
  const tov_detail::SectionResult r = tov_detail::SectionSearch(
      m_minOnLine.m_lo, m_minOnLine.m_hi, 0.0, m_gradient.m_point.m_value, m_linePoints,
      m_minOnLine.m_tol, tov_detail::LoadShared(m_eps), evaluate);
  if (r.t == 0.0) return false;  // nothing on the line beat the step's best point
  for (int j = 0; j < n; ++j) m_minOnLine.m_args[j] = r.t * direction[j] + base[j];
  m_minOnLine.m_minFun = r.value;
  value = r.value;
  return true;
}
