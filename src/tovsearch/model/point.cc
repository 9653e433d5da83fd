#include "tovsearch/model/point.h"

#include <algorithm>
#include <new>

CTovPoint::CTovPoint() : m_args(nullptr), m_value(0.0), m_count(0) {}

CTovPoint::CTovPoint(int count) : CTovPoint() {
  if (count <= 0) return;
  m_args = new (std::nothrow) double[count];
  if (m_args == nullptr) return;
  std::fill(m_args, m_args + count, 0.0);
  m_count = count;
}

CTovPoint::CTovPoint(const double* args, int count, double value) : CTovPoint() {
  if (count <= 0) return;
  m_args = new (std::nothrow) double[count];
  if (m_args == nullptr) return;
  std::copy(args, args + count, m_args);
  m_value = value;
  m_count = count;
}

CTovPoint::CTovPoint(const CTovPoint& other) : CTovPoint() { *this = other; }

CTovPoint& CTovPoint::operator=(const CTovPoint& other) { return *this = &other; }

CTovPoint& CTovPoint::operator=(const CTovPoint* other) {
  if (other == this) return *this;
  const int n = other->m_count;
  if (m_count != n) {
    delete[] m_args;
    m_args = nullptr;
    m_count = 0;
    if (n > 0) {
      m_args = new (std::nothrow) double[n];
      // Without an array the point stays empty rather than claim coordinates it lacks.
      if (m_args != nullptr) m_count = n;
    }
  }
  // Equal counts reuse the array: taking a new best point allocates nothing.
  if (m_args != nullptr && m_count > 0) std::copy(other->m_args, other->m_args + n, m_args);
  m_value = other->m_value;
  return *this;
}

CTovPoint::~CTovPoint() {
  delete[] m_args;
  m_args = nullptr;
  m_count = 0;
}

bool CTovPoint::operator<(const CTovPoint& other) const { return m_value < other.m_value; }

bool CTovPoint::operator==(const CTovPoint& other) const { return m_value == other.m_value; }
