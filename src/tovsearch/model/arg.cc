#include "tovsearch/model/arg.h"

#include "tovsearch/model/draw.h"

CTovArg::CTovArg() : m_min(0.0), m_max(0.0), m_cur(0.0), m_width(0.0), m_minWidth(0.0) {}

// The bound constructors leave the resolution at 0 (no minimum): the searcher sets it when
// it creates its points.
CTovArg::CTovArg(double min, double max) : CTovArg() { ResetArg(min, max); }

CTovArg::CTovArg(double min, double max, double value) : CTovArg() {
  ResetArg(min, max);
  if (m_min <= value && value <= m_max) {
    m_cur = value;
  } else if (value < m_min) {
    m_cur = m_min;
  } else if (value > m_max) {
    m_cur = m_max;
  }
  // A value that is not a number keeps the middle of the range.
}

CTovArg::CTovArg(const CTovArg& other) = default;
CTovArg& CTovArg::operator=(const CTovArg& other) = default;
CTovArg::~CTovArg() = default;

void CTovArg::ResetArg(double min, double max) {
  if (max >= min) {
    m_min = min;
    m_max = max;
    m_width = max - min;
    m_cur = m_min + m_width * 0.5;
  } else {
    // Reversed (or unordered) bounds collapse the argument onto its first bound.
    m_max = min;
    m_min = min;
    m_width = 0.0;
    m_cur = min;
  }
}

double CTovArg::GetRandArg() {
  return tov_detail::DrawInWindow(tov_detail::rand_state, m_cur, m_width);
}

void CTovArg::ResetCurValue(double centre) {
  const double half = m_width * 0.5;
  // The upper end is tested first; both tests are strict.
  if (centre > m_max - half) {
    m_cur = m_max - half;
  } else if (centre < m_min + half) {
    m_cur = m_min + half;
  } else {
    m_cur = centre;
  }
}

int CTovArg::ResetWidth(double factor, double centre) {
  m_width = factor * m_width;
  // Only growth is capped at the range.
  if (factor > 1 && m_width > m_max - m_min) m_width = m_max - m_min;
  ResetCurValue(centre);
  if (factor >= 1) return 1;
  if (m_minWidth <= 0) return 1;
  return m_width >= m_minWidth ? 1 : 0;
}
