/*
 * Gives each point its own coordinate array; copy construction and both assignments run through
 * the pointer form of operator=. A point without an array has a null pointer and count 0.
 */
#include "tovsearch/model/point.h"

#include <algorithm>
#include <new>

#include "tovsearch/model/owned_array.h"

CTovPoint::CTovPoint() : m_args(nullptr), m_value(0.0), m_count(0) {}

CTovPoint::CTovPoint(int count) : CTovPoint() {
  if (count <= 0) return;
  m_args = new (std::nothrow) double[count];
  if (m_args == nullptr) return;
  std::fill(m_args, m_args + count, 0.0);
  // Set last, so a failed allocation leaves the count at 0.
  m_count = count;
}

CTovPoint::CTovPoint(const double* args, int count, double value) : CTovPoint() {
  if (count <= 0) return;
  if (tov_detail::AssignOwnedArray(m_args, m_count, args, count)) m_value = value;
}

// The default constructor must run first: the assignment reads m_args and m_count to decide what
// to free.
CTovPoint::CTovPoint(const CTovPoint& other) : CTovPoint() { *this = other; }

CTovPoint& CTovPoint::operator=(const CTovPoint& other) { return *this = &other; }

CTovPoint& CTovPoint::operator=(const CTovPoint* other) {
  if (other == this) return *this;
  // Without an array the point stays empty rather than claim coordinates it lacks.
  tov_detail::AssignOwnedArray(m_args, m_count, other->m_args, other->m_count);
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
