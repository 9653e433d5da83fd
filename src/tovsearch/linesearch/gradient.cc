#include "tovsearch/linesearch/gradient.h"

#include <algorithm>
#include <memory>
#include <new>

#include "tovsearch/model/owned_array.h"

CTovGradient::CTovGradient() : m_grad(nullptr), m_count(0) {}

CTovGradient::CTovGradient(const CTovGradient& other) : CTovGradient() { *this = other; }

CTovGradient& CTovGradient::operator=(const CTovGradient& other) {
  if (this == &other) return *this;
  tov_detail::AssignOwnedArray(m_grad, m_count, other.m_grad, other.m_count);
  m_point = other.m_point;
  return *this;
}

CTovGradient::~CTovGradient() {
  delete[] m_grad;
  m_grad = nullptr;
  m_count = 0;
}

int CTovGradient::Calculate(const CTovPoint* base, const std::vector<CTovPoint*>* points) {
  if (base == nullptr || points == nullptr || base->m_count == 0) return 0;

  m_point = base;
  const int n = m_point.m_count;
  if (n != base->m_count) {
    // The copy of the base could not get its array.
    delete[] m_grad;
    m_grad = nullptr;
    m_count = 0;
    return 0;
  }
  if (m_count != n) {
    delete[] m_grad;
    m_count = 0;
    m_grad = new (std::nothrow) double[static_cast<unsigned>(n)];
    if (m_grad == nullptr) return 0;
    m_count = n;
  }
  std::fill(m_grad, m_grad + n, 0.0);

  std::unique_ptr<double[]> slope(new (std::nothrow) double[static_cast<unsigned>(n)]);
  if (!slope) return 0;

  const double* x0 = m_point.m_args;
  int used = 0;  // points whose value differs from the base's
  for (const CTovPoint* p : *points) {
    const double df = p->m_value - m_point.m_value;
    std::fill(slope.get(), slope.get() + n, 0.0);
    // An equal value, or a difference that is not a number, tells nothing.
    if (df == 0.0 || df != df) continue;
    int moved = n;  // coordinates in which p differs from the base
    for (int i = 0; i < n; ++i) {
      const double dx = p->m_args[i] - x0[i];
      if (dx != 0.0 && dx == dx) {
        slope[i] = df / dx;
      } else {
        --moved;
      }
    }
    // The slope of p is shared equally among the coordinates that moved.
    if (moved != 0) {
      for (int i = 0; i < n; ++i) m_grad[i] -= slope[i] / moved;
    }
    ++used;
  }
  if (used == 0) return 0;
  for (int i = 0; i < n; ++i) m_grad[i] /= used;
  return 1;
}
