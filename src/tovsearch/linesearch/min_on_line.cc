#include "tovsearch/linesearch/min_on_line.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>

#include "tovsearch/model/owned_array.h"

namespace {

// "No bound yet" for the ends of the step interval; compared exactly.
constexpr double kUnbounded = 1.7e308;

}  // namespace

CTovMinOnLine::CTovMinOnLine()
    : m_tol(1e-5),
      m_args(nullptr),
      m_calls(0),
      m_fun(nullptr),
      m_funCtx(nullptr),
      m_context(nullptr),
      m_lo(-kUnbounded),
      m_hi(kUnbounded),
      m_minFun(0.0),
      m_count(0),
      m_gradient(nullptr) {}

CTovMinOnLine::CTovMinOnLine(const CTovMinOnLine& other) : CTovMinOnLine() { *this = other; }

CTovMinOnLine& CTovMinOnLine::operator=(const CTovMinOnLine& other) {
  if (this == &other) return *this;
  tov_detail::AssignOwnedArray(m_args, m_count, other.m_args, other.m_count);
  m_tol = other.m_tol;
  m_calls = other.m_calls;
  m_fun = other.m_fun;
  m_funCtx = other.m_funCtx;
  m_context = other.m_context;
  m_lo = other.m_lo;
  m_hi = other.m_hi;
  m_minFun = other.m_minFun;
  m_gradient = other.m_gradient;
  return *this;
}

CTovMinOnLine::~CTovMinOnLine() {
  delete[] m_args;
  m_args = nullptr;
}

int CTovMinOnLine::CalcRangeArg(const std::vector<CTovArg*>* args, const CTovGradient* gradient) {
  m_lo = -kUnbounded;
  m_hi = kUnbounded;
  const double* direction = gradient->m_grad;
  const double* base = gradient->m_point.m_args;
  // Argument j pairs with component j; never read past either array.
  const int n =
      std::min({static_cast<int>(args->size()), gradient->m_count, gradient->m_point.m_count});
  for (int j = 0; j < n; ++j) {
    const double d = direction[j];
    if (d == 0.0 || d != d) continue;  // imposes nothing
    const CTovArg* arg = (*args)[static_cast<unsigned>(j)];
    const double x0 = base[j];
    double lo;
    double hi;
    if (d > 0) {
      lo = (arg->m_min - x0) / d;
      hi = (arg->m_max - x0) / d;
    } else {
      lo = (arg->m_max - x0) / d;
      hi = (arg->m_min - x0) / d;
    }
    // An end that overflows (a component so small, or a range so wide, that the division
    // leaves the doubles) imposes nothing on its side; the other end still bounds the step, or
    // the line would leave the box on that side.
    if (std::isfinite(lo) && lo >= m_lo) m_lo = lo;
    if (std::isfinite(hi) && hi <= m_hi) m_hi = hi;
  }
  return (m_lo != -kUnbounded && m_hi != kUnbounded) ? 1 : 0;
}

double CTovMinOnLine::fun(double t) {
  const double* direction = m_gradient->m_grad;
  const double* base = m_gradient->m_point.m_args;
  for (int i = 0; i < m_count; ++i) m_args[i] = t * direction[i] + base[i];
  return m_funCtx != nullptr ? m_funCtx(m_args, m_count, m_context) : m_fun(m_args, m_count);
}

int CTovMinOnLine::Init(const std::vector<CTovArg*>* args, CTovGradient* gradient, FunPtr fun) {
  if (fun == nullptr || Bind(args, gradient) == 0) return 0;
  m_fun = fun;
  m_funCtx = nullptr;
  m_context = nullptr;
  return 1;
}

int CTovMinOnLine::Init(const std::vector<CTovArg*>* args, CTovGradient* gradient, FunCtxPtr fun,
                        void* context) {
  if (fun == nullptr || Bind(args, gradient) == 0) return 0;
  m_fun = nullptr;
  m_funCtx = fun;
  m_context = context;
  return 1;
}

int CTovMinOnLine::Bind(const std::vector<CTovArg*>* args, CTovGradient* gradient) {
  if (args == nullptr || gradient == nullptr) return 0;
  if (CalcRangeArg(args, gradient) == 0) return 0;
  // FindMin adds the ends of its bracket to find the midpoint: beyond half the largest double
  // the sum overflows and the search never ends.
  if (std::fabs(m_lo) > DBL_MAX / 2 || std::fabs(m_hi) > DBL_MAX / 2) return 0;
  // A component or base coordinate that is not a finite number (a slope that overflowed)
  // would put non-numbers into every point of the line, even at step 0.
  for (int i = 0; i < gradient->m_count; ++i) {
    if (!std::isfinite(gradient->m_grad[i])) return 0;
  }
  for (int i = 0; i < gradient->m_point.m_count; ++i) {
    if (!std::isfinite(gradient->m_point.m_args[i])) return 0;
  }
  if (m_count != gradient->m_count) {
    delete[] m_args;
    m_args = nullptr;
    m_count = 0;
    m_args = new (std::nothrow) double[static_cast<unsigned>(gradient->m_count)];
    if (m_args == nullptr) return 0;
    m_count = gradient->m_count;
  }
  m_calls = 0;
  m_gradient = gradient;
  return 1;
}

double CTovMinOnLine::Find() {
  const double x = FindMin(m_lo, m_hi, m_tol);
  m_minFun = fun(x);
  if (m_calls < INT_MAX) ++m_calls;
  return m_minFun;
}
