// The search run: Find, the initial points (InitPoints) and one step (ResetPoints).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/log/number_text.h"
#include "tovsearch/model/draw.h"
#include "tovsearch/model/random.h"
#include "tovsearch/model/random_state.h"
#include "tovsearch/platform/platform.h"
#include "tovsearch/searcher/run_aborted.h"
#include "tovsearch/searcher/search_values.h"
#include "tovsearch/searcher/searcher.h"

namespace {

using tov_detail::CountCalls;
using tov_detail::NotWorse;

// The progress value of a step: (steps / limit) * 32767, truncated to a 16-bit integer.
int Progress(int steps, int maxSteps) {
  const double p = static_cast<double>(steps) / static_cast<double>(maxSteps) * 32767.0;
  return static_cast<short>(p);
}

// Runs `action` when the scope ends, also by an exception.
template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : m_action(action) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { m_action(); }

 private:
  Action m_action;
};

}  // namespace

int CTovSearcher::Find(_ThreadInfo* info) {
  if (m_resume) {
    TovSrand(m_drawState);  // where the saved run stood
  } else {
    TovSrand(m_seed != 0 ? m_seed : static_cast<unsigned int>(std::time(nullptr)));
  }
  const double entryMinFun = m_minFun;

  // The trace: the log is pointed at m_logName (borrowed) and opened for this run only.
  bool openedLog = false;
  m_traceError = 0;
  if (m_log != 0) {
    if (m_logName != nullptr) {
      const bool wasOpen = m_fileLog.m_file != nullptr;
      m_fileLog.m_name = m_logName;
      if (m_fileLog.Open() != 0) {
        openedLog = !wasOpen;
      } else {
        m_traceError = m_fileLog.m_error;
        m_log = 0;
      }
    } else {
      m_log = 0;
    }
  }

  if (info != nullptr) {
    tov_platform::Store(info->elapsed, 0.0);
    tov_platform::Store(info->startTime, std::time(nullptr));
  }

  // However the run ends (an exception of the objective included), the record gets its
  // elapsed time and the log this call opened is closed.
  const ScopeExit end([&] {
    if (info != nullptr) {
      const double elapsed = std::difftime(std::time(nullptr), info->startTime);
      tov_platform::Store(info->elapsed, elapsed);
    }
    if (openedLog) m_fileLog.Close();
    if (m_log != 0) m_traceError = m_fileLog.m_error;
    m_resume = false;  // only the first Find after loading takes up the saved run
  });
  try {
    Run(info);
  } catch (const tov_detail::RunAborted&) {
    // A layer above ended the run from inside an evaluation: a normal end for the host.
  }
  return m_minFun != entryMinFun ? 1 : 0;
}

void CTovSearcher::Run(_ThreadInfo* info) {
  if (InitPoints(info) != 0) {
    if (!m_resume) m_steps = 0;  // a loaded run goes on counting
    m_resume = false;
    int lastProgress = 0;  // the last progress value posted in this run
    // The limit is tested before each step; a step that ends the run is not counted.
    while (m_steps < m_maxSteps && ResetPoints(info) == 1) {
      ++m_steps;
      if (info != nullptr) {
        tov_platform::Store(info->steps, m_steps);
        tov_platform::Store(info->calls, m_calls);
        tov_platform::Post(info, WM_SEARCH_NOTIFY, NOTIFY_STEP);
        const int progress = Progress(m_steps, m_maxSteps);
        if (progress != lastProgress) {
          lastProgress = progress;
          tov_platform::Post(info, WM_SEARCH_PROGRESS, static_cast<uintptr_t>(progress));
        }
        tov_platform::Yield(m_yieldMs);
      }
      if (m_stepHook != nullptr && m_stepHook(m_stepContext) == 0) break;
    }
  }
}

int CTovSearcher::CallsLeft(int wanted) const {
  if (m_maxCalls <= 0) return wanted;
  const int left = m_maxCalls > m_calls ? m_maxCalls - m_calls : 0;
  return left < wanted ? left : wanted;
}

bool CTovSearcher::EvaluatePoints(int count, bool initial, const _ThreadInfo* info) {
  const int n = static_cast<int>(m_args.size());
  CTovArg* const* args = m_args.data();
  CTovPoint* const* points = m_points.data();
  const CTovEvent* stop = (info != nullptr && !initial) ? info->hStop : nullptr;
  const int first = initial ? 1 : 0;  // the first initial point is the centre, not drawn

  // The draws come from a copy of the thread's generator held in a register (one lookup per
  // batch), so an objective's own use of the generator does not change them.
  struct StateCopy {
    unsigned int& kept;
    std::uint32_t value = tov_detail::rand_state;
    ~StateCopy() {
      tov_detail::rand_state = value;
      kept = value;
    }
  } state{m_drawState};

  const tov_detail::Objective objective{m_fun, m_funCtx, m_context, m_batchFun};
  const int threads = tov_detail::ResolveThreads(m_threads);
  if (m_batchFun == nullptr && threads == 1) {
    // A pool of an earlier thread count ends here; a lent one is its lender's to end.
    tov_detail::DeleteIfOwned(m_evaluator);
    // Each point is drawn right before it is evaluated, so the draws of the next point overlap
    // the objective's work on this one.
    for (int i = 0; i < count; ++i) {
      double* x = points[i]->m_args;
      if (i >= first) {
        for (int j = 0; j < n; ++j) {
          x[j] = tov_detail::DrawInWindow(state.value, args[j]->m_cur, args[j]->m_width);
        }
      }
      points[i]->m_value = objective.Point(x, n);
      CountCalls(m_calls, 1);
      if (stop != nullptr && stop->IsSet() != 0) return true;
    }
    return false;
  }

  for (int i = first; i < count; ++i) {
    double* x = points[i]->m_args;
    for (int j = 0; j < n; ++j) {
      x[j] = tov_detail::DrawInWindow(state.value, args[j]->m_cur, args[j]->m_width);
    }
  }
  if (m_evaluator == nullptr) m_evaluator = new (std::nothrow) tov_detail::Evaluator();
  if (m_evaluator == nullptr) {
    // Without memory for the evaluator the points are evaluated here, one at a time.
    for (int i = 0; i < count; ++i) {
      points[i]->m_value = objective.One(points[i]->m_args, n);
      CountCalls(m_calls, 1);
      if (stop != nullptr && stop->IsSet() != 0) return true;
    }
    return false;
  }
  int made = 0;
  try {
    const bool stopped = m_evaluator->Evaluate(objective, points, count, n, threads, stop, made);
    CountCalls(m_calls, made);
    return stopped;
  } catch (...) {
    CountCalls(m_calls, made);
    throw;
  }
}

void CTovSearcher::EvaluatePlaced(CTovPoint* const* points, int count, int& made) {
  made = 0;
  const int n = static_cast<int>(m_args.size());
  const tov_detail::Objective objective{m_fun, m_funCtx, m_context, m_batchFun};
  const int threads = tov_detail::ResolveThreads(m_threads);
  if (m_batchFun == nullptr && threads == 1) {
    for (int i = 0; i < count; ++i) {
      points[i]->m_value = objective.Point(points[i]->m_args, n);
      ++made;
    }
    return;
  }
  if (m_evaluator == nullptr) m_evaluator = new (std::nothrow) tov_detail::Evaluator();
  if (m_evaluator == nullptr) {
    for (int i = 0; i < count; ++i) {
      points[i]->m_value = objective.One(points[i]->m_args, n);
      ++made;
    }
    return;
  }
  m_evaluator->Evaluate(objective, points, count, n, threads, nullptr, made);
}

int CTovSearcher::InitPoints(_ThreadInfo* info) {
  if (tov_detail::LoadShared(m_eps) == 0.0) {
    tov_detail::PublishShared(m_eps, tov_detail::MachinePrecisionRoot());
  }
  const double eps = tov_detail::LoadShared(m_eps);
  if (!m_resume) m_calls = 0;
  const bool hasObjective = m_fun != nullptr || m_funCtx != nullptr || m_batchFun != nullptr;
  if (!hasObjective || m_maxPoints <= 0 || m_args.empty()) return 0;
  // Points left by an earlier run: continue that search as it stands.
  if (!m_points.empty()) return 1;

  const int n = static_cast<int>(m_args.size());
  const double startMinFun = m_minFun;
  // A failed creation discards what was made, so that a later run starts afresh.
  const auto fail = [&] {
    DestroyPoints();
    m_minFun = startMinFun;
    return 0;
  };
  try {
    m_points.reserve(static_cast<unsigned>(m_maxPoints));
  } catch (const std::exception&) {
    return fail();
  }
  for (int i = 0; i < m_maxPoints; ++i) {
    CTovPoint* point = new (std::nothrow) CTovPoint(n);
    if (point == nullptr || point->m_count != n) {
      delete point;
      return fail();
    }
    m_points.push_back(point);  // cannot throw: reserved above
  }
  // The first point is the centre of the windows; it also sets the resolutions.
  double* centre = m_points[0]->m_args;
  for (int j = 0; j < n; ++j) {
    CTovArg* arg = m_args[static_cast<unsigned>(j)];
    centre[j] = arg->m_cur;
    arg->m_minWidth = (arg->m_max - arg->m_min) * eps;
  }

  // An exception of the objective leaves no partial set of points behind, and neither does an
  // evaluation limit below the number of points.
  const int count = CallsLeft(m_maxPoints);
  try {
    EvaluatePoints(count, true, info);
  } catch (...) {
    fail();
    throw;
  }
  if (count < m_maxPoints) return fail();

  // Against the running best, in point order, so among equal values the later point wins.
  int best = -1;  // index of the best initial point; none yet
  for (int i = 0; i < m_maxPoints; ++i) {
    const double v = m_points[static_cast<unsigned>(i)]->m_value;
    if (NotWorse(v, m_minFun)) {
      best = i;
      m_minFun = v;
    }
  }
  if (best < 0) return 1;  // nothing at or below the starting value: no best point yet

  m_center = m_points[static_cast<unsigned>(best)];
  m_hasCenter = m_center.m_count == n;
  if (info != nullptr) {
    tov_platform::Store(info->minFun, m_center.m_value);
    tov_platform::Post(info, WM_SEARCH_NOTIFY, NOTIFY_MINIMUM);
  }
  if (m_log != 0 && m_fileLog.PutVal("Fun: ", m_center.m_value) != 0) {
    m_fileLog.PutVal(" Args: ", m_center.m_args, m_center.m_count);
  }
  return 1;
}

int CTovSearcher::ResetPoints(_ThreadInfo* info) {
  if (m_fun == nullptr && m_funCtx == nullptr && m_batchFun == nullptr) return 0;
  if (m_args.empty() || m_points.empty()) return 1;
  const int size = static_cast<int>(m_points.size());
  // A spent evaluation limit ends the run before the step begins.
  const int count = CallsLeft(size);
  if (count == 0) return 0;
  if (m_log != 0) m_fileLog.PutVal("\nStep: ", static_cast<double>(m_steps));

  const int n = static_cast<int>(m_args.size());
  // Draw and evaluate every point; the stop event is tested after every evaluation.
  if (EvaluatePoints(count, false, info)) {
    tov_platform::Store(info->state, STATE_STOPPED);
    return 0;
  }
  if (count < size) return 0;  // the limit cut the step short

  CTovPoint* stepBest = nullptr;  // best point of this step; the later of equal values
  for (CTovPoint* point : m_points) {
    if (stepBest == nullptr || NotWorse(point->m_value, stepBest->m_value)) stepBest = point;
  }

  // Until the problem has a best point, the step's best (if a number) becomes it.
  const int improved = m_hasCenter ? (NotWorse(stepBest->m_value, m_center.m_value) ? 1 : 0)
                                   : (std::isnan(stepBest->m_value) ? 0 : 1);
  if (improved != 0) {
    m_center = stepBest;
    m_minFun = m_center.m_value;
    m_hasCenter = m_center.m_count == n;
    if (info != nullptr) tov_platform::NotifyMinimum(info, m_center.m_value, m_calls, m_yieldMs);
    if (m_log != 0 && m_fileLog.PutVal("\nMinFun: ", m_center.m_value) != 0) {
      m_fileLog.PutVal(" Args: ", m_center.m_args, m_center.m_count);
    }
  }

  if (m_log != 0) {
    constexpr char kPointPrefix[] = "\nPoint ";
    char label[tov_detail::kNumberTextSize + 16];
    std::memcpy(label, kPointPrefix, sizeof kPointPrefix - 1);
    char* const number = label + (sizeof kPointPrefix - 1);
    int k = 1;
    for (const CTovPoint* point : m_points) {
      char* end = tov_detail::FormatInt(k++, number);
      const char suffix[] = " Fun: ";
      for (const char ch : suffix) *end++ = ch;  // copies the terminating zero too
      m_fileLog.PutVal(label, point->m_value);
      m_fileLog.PutVal(" Args: ", point->m_args, point->m_count);
    }
  }

  int result = 1;
  if (m_scenario == 1 || m_scenario == 2) {
    // Without a best point the windows stay where they are.
    if (m_hasCenter) result = ChangeRangeArgs(improved, 0);
    if (m_scenario == 2) GradientStep(stepBest, info);
  }
  if (result == 0 && info != nullptr) tov_platform::Store(info->state, STATE_CONVERGED);
  return result;
}
