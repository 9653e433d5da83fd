// Construction, copying, configuration (AddArg, ClearAll) and the shared precision constant.
#include "tovsearch/searcher/searcher.h"

#include <cmath>
#include <new>

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/searcher/search_values.h"

double CTovSearcher::m_eps = 0.0;

CTovSearcher::CTovSearcher()
    : m_fun(nullptr),
      m_funCtx(nullptr),
      m_context(nullptr),
      m_batchFun(nullptr),
      m_minFun(tov_detail::kNoValue),
      m_steps(0),
      m_maxSteps(0),
      m_maxPoints(0),
      m_calls(0),
      m_scenario(0),
      m_decrease(0.95),
      m_increase(1.5),
      m_logName(nullptr),
      m_comment(nullptr),
      m_log(0),
      m_seed(0),
      m_threads(0),
      m_yieldMs(1),
      m_maxCalls(0),
      m_traceError(0),
      m_reportError(0),
      m_linePoints(0),
      m_stepHook(nullptr),
      m_stepContext(nullptr),
      m_hasCenter(false),
      m_evaluator(nullptr),
      m_drawState(0),
      m_resume(false) {}

CTovSearcher::CTovSearcher(const CTovSearcher& other) : CTovSearcher() { *this = other; }

CTovSearcher& CTovSearcher::operator=(const CTovSearcher& other) {
  if (this == &other) return *this;
  ClearAll();
  try {
    m_args.reserve(other.m_args.size());
    m_points.reserve(other.m_points.size());
    for (const CTovArg* arg : other.m_args) {
      CTovArg* copy = new (std::nothrow) CTovArg(*arg);
      if (copy == nullptr) throw std::bad_alloc();
      m_args.push_back(copy);
    }
    for (const CTovPoint* point : other.m_points) {
      CTovPoint* copy = new (std::nothrow) CTovPoint(*point);
      if (copy == nullptr || copy->m_count != point->m_count) {
        delete copy;
        throw std::bad_alloc();
      }
      m_points.push_back(copy);
    }
  } catch (const std::bad_alloc&) {
    // A partial copy would not be the same problem: leave this searcher cleared instead.
    ClearAll();
    return *this;
  }
  m_fun = other.m_fun;
  m_funCtx = other.m_funCtx;
  m_context = other.m_context;
  m_batchFun = other.m_batchFun;
  m_threads = other.m_threads;
  m_linePoints = other.m_linePoints;
  m_stepHook = other.m_stepHook;
  m_stepContext = other.m_stepContext;
  m_yieldMs = other.m_yieldMs;
  m_maxCalls = other.m_maxCalls;
  m_center = other.m_center;
  m_minFun = other.m_minFun;
  m_gradient = other.m_gradient;
  m_minOnLine = other.m_minOnLine;
  // The copied line minimiser is bound to this searcher's own direction estimate.
  if (m_minOnLine.m_gradient == &other.m_gradient) m_minOnLine.m_gradient = &m_gradient;
  m_steps = other.m_steps;
  m_maxSteps = other.m_maxSteps;
  m_maxPoints = other.m_maxPoints;
  m_calls = other.m_calls;
  m_scenario = other.m_scenario;
  m_decrease = other.m_decrease;
  m_increase = other.m_increase;
  m_logName = other.m_logName;
  m_comment = other.m_comment;
  m_log = other.m_log;
  m_fileLog = other.m_fileLog;  // closed, same borrowed name
  m_seed = other.m_seed;
  m_traceError = other.m_traceError;
  m_reportError = other.m_reportError;
  m_hasCenter = other.m_hasCenter && m_center.m_count == other.m_center.m_count;
  m_drawState = other.m_drawState;
  m_resume = other.m_resume;
  return *this;
}

CTovSearcher::~CTovSearcher() {
  ClearAll();
  tov_detail::DeleteIfOwned(m_evaluator);  // ends the pool's threads, unless lent
}

int CTovSearcher::AddArg(double min, double max) {
  // The points of a run have one coordinate per argument and are not resized.
  if (!m_points.empty()) return 0;
  // A bound that is not a finite number, or a range too wide for a double, would make the
  // search draw infinities.
  if (!std::isfinite(min) || !std::isfinite(max)) return 0;
  if (max >= min && !std::isfinite(max - min)) return 0;
  CTovArg* arg = new (std::nothrow) CTovArg(min, max);
  if (arg == nullptr) return 0;
  try {
    m_args.push_back(arg);
  } catch (const std::bad_alloc&) {
    delete arg;
    return 0;
  }
  return 1;
}

void CTovSearcher::DestroyPoints() {
  for (CTovPoint* point : m_points) delete point;
  m_points.clear();
}

void CTovSearcher::ClearAll() {
  for (CTovArg* arg : m_args) delete arg;
  m_args.clear();
  DestroyPoints();
  m_steps = 0;
  m_maxSteps = 0;
  m_maxPoints = 0;
  m_scenario = 0;
  m_fun = nullptr;
  m_funCtx = nullptr;
  m_context = nullptr;
  m_batchFun = nullptr;
  m_threads = 0;
  m_linePoints = 0;
  m_stepHook = nullptr;
  m_stepContext = nullptr;
  m_yieldMs = 1;
  m_maxCalls = 0;
  m_minFun = tov_detail::kNoValue;
  m_decrease = 0.95;
  m_increase = 1.5;
  m_calls = 0;
  // m_center keeps the last best point, but it no longer belongs to the problem.
  m_hasCenter = false;
  m_resume = false;
}
