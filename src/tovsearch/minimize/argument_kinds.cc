/*
 * Sorts each bound into a kind once, in the constructor, and from then on converts points between
 * the caller's arguments and the shorter vector of coordinates a search moves. m_coordinate leads
 * from a caller's index to a searched one and Searched::user leads back; ToUser and ToSearch
 * follow these links in opposite directions. The vectors over searched coordinates (m_searched,
 * m_box, m_movable, m_logs) grow together, so one index serves them all. HoldWindows changes the
 * searcher it is given, not the map.
 */
#include "tovsearch/minimize/argument_kinds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tovsearch/log/number_text.h"
#include "tovsearch/tovsearch.h"

namespace tov_detail {

namespace {

// Above this many points a grid is never called evaluated: counts past it are not exact.
constexpr double kMaxGridPoints = 9007199254740992.0;  // 2^53
// An integer's window is held at least this many integers wide, so that from any centre a
// draw reaches the integers on both sides of it: a window of one integer finds no neighbour
// once the search has settled, and the integer stays where the first steps put it.
constexpr double kFloorSteps = 2.0;

[[noreturn]] void Refuse(std::size_t i, const tovsearch::Bound& b, const std::string& why) {
  throw std::invalid_argument("tovsearch::Minimize: bounds[" + std::to_string(i) + "] = {" +
                              ShortestText(b.lower) + ", " + ShortestText(b.upper) + "}: " + why);
}

// Equality is tested first, so {2.5, 2.5} marked integer is kFixed. The constructor still reads
// the integer and log flags from the bound itself, and so refuses that one.
ArgumentKind KindOf(const tovsearch::Bound& b) {
  if (b.lower == b.upper) return ArgumentKind::kFixed;
  if (b.integer) return b.log_scale ? ArgumentKind::kIntegerLog : ArgumentKind::kInteger;
  return b.log_scale ? ArgumentKind::kLog : ArgumentKind::kReal;
}

bool IsInteger(ArgumentKind kind) {
  return kind == ArgumentKind::kInteger || kind == ArgumentKind::kIntegerLog;
}

}  // namespace

const char* KindWord(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::kReal:
      return "real";
    case ArgumentKind::kInteger:
      return "int";
    case ArgumentKind::kLog:
      return "log";
    case ArgumentKind::kIntegerLog:
      return "int,log";
    case ArgumentKind::kFixed:
      return "fixed";
  }
  return "real";
}

ArgumentKinds::ArgumentKinds(std::span<const tovsearch::Bound> bounds) {
  // A double, because the product of many ranges can outgrow an integer type; it then turns huge
  // or infinite and fails the comparison with kMaxGridPoints.
  double grid = 1.0;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const tovsearch::Bound& b = bounds[i];
    const ArgumentKind kind = KindOf(b);
    m_kinds.push_back(kind);
    // The logarithm of 0 is minus infinity, which would leave the search box without a finite
    // edge.
    if (b.log_scale && !(b.lower > 0.0)) Refuse(i, b, "a log-scale argument needs bounds above 0");
    // Integer bounds are rounded inward: the integers inside them.
    // (+ 0.0: ceil(-0.5) is -0, and f should see 0.)
    const double first = b.integer ? std::ceil(b.lower) + 0.0 : b.lower;
    const double last = b.integer ? std::floor(b.upper) + 0.0 : b.upper;
    if (b.integer && !(first <= last)) Refuse(i, b, "an integer argument needs an integer inside");
    if (kind != ArgumentKind::kReal) m_plain = false;
    if (first == last) {  // fixed, or an integer with a single value
      m_coordinate.push_back(-1);
      m_fixed.push_back(first);
      continue;
    }
    m_coordinate.push_back(static_cast<int>(m_searched.size()));
    // A placeholder that keeps m_fixed aligned with the caller's indices; ToUser does not read it
    // while the coordinate is 0 or more.
    m_fixed.push_back(0.0);
    m_searched.push_back({static_cast<int>(i), kind, first, last});
    m_movable.push_back(IsInteger(kind) ? 0 : 1);
    m_logs.push_back(kind == ArgumentKind::kLog ? 1 : 0);
    switch (kind) {
      case ArgumentKind::kLog:
        m_box.push_back({std::log(b.lower), std::log(b.upper)});
        break;
      case ArgumentKind::kInteger:
        // Half a step beyond each end gives the end integers a cell as wide as the others: 1 to 4
        // is searched over [0.5, 4.5].
        m_box.push_back({first - 0.5, last + 0.5});
        break;
      case ArgumentKind::kIntegerLog:
        // The lower bound is above 0, so first is at least 1 and the logarithm is taken of 0.5 or
        // more.
        m_box.push_back({std::log(first - 0.5), std::log(last + 0.5)});
        break;
      default:
        m_box.push_back({b.lower, b.upper});
    }
    // Real ranges are multiplied in too; the product is kept only when every searched coordinate
    // is an integer.
    grid *= last - first + 1;
  }
  if (m_searched.empty() && !bounds.empty()) {
    Refuse(0, bounds[0], "every argument is fixed (lower == upper): nothing to search");
  }
  m_allInteger = std::none_of(m_movable.begin(), m_movable.end(), [](char c) { return c != 0; });
  m_gridPoints = m_allInteger && grid <= kMaxGridPoints ? grid : 0.0;
}

bool ArgumentKinds::any_movable() const {
  return std::any_of(m_movable.begin(), m_movable.end(), [](char c) { return c != 0; });
}

double ArgumentKinds::Value(const Searched& s, double z) {
  switch (s.kind) {
    case ArgumentKind::kLog:
      // exp(log(bound)) may miss the bound by a rounding.
      return std::clamp(std::exp(z), s.first, s.last);
    case ArgumentKind::kInteger:
      // The clamp matters at the box's upper edge: with last = 7, z = 7.5 rounds to 8 and is
      // brought back to 7.
      return std::clamp(std::floor(z + 0.5), s.first, s.last);
    case ArgumentKind::kIntegerLog:
      return std::clamp(std::floor(std::exp(z) + 0.5), s.first, s.last);
    default:
      return z;
  }
}

// x and z must not overlap: after a fixed argument x runs ahead of z, and writing in place would
// destroy coordinates still to be read.
void ArgumentKinds::ToUser(const double* z, double* x) const {
  for (std::size_t i = 0; i < m_coordinate.size(); ++i) {
    const int c = m_coordinate[i];
    x[i] = c < 0 ? m_fixed[i] : Value(m_searched[static_cast<unsigned>(c)], z[c]);
  }
}

std::vector<double> ArgumentKinds::ToSearch(std::span<const double> x) const {
  std::vector<double> z(m_searched.size());
  for (std::size_t c = 0; c < m_searched.size(); ++c) {
    const Searched& s = m_searched[c];
    const double v = x[static_cast<unsigned>(s.user)];
    z[c] = s.kind == ArgumentKind::kLog || s.kind == ArgumentKind::kIntegerLog ? std::log(v) : v;
  }
  return z;
}

double ArgumentKinds::Floor(const Searched& s, double centre) {
  if (s.kind == ArgumentKind::kInteger) return kFloorSteps;
  const double k = Value(s, centre);
  // The inner max keeps the logarithm finite at k = 1, where the width is log(2 / 0.5), about
  // 1.39; at k = 10 it is log(11 / 9), about 0.20.
  return std::log(k + 0.5 * kFloorSteps) - std::log(std::max(k - 0.5 * kFloorSteps, 0.5));
}

bool ArgumentKinds::any_integer() const {
  return std::any_of(m_movable.begin(), m_movable.end(), [](char c) { return c == 0; });
}

bool ArgumentKinds::integer(int c) const {
  return IsInteger(m_searched[static_cast<unsigned>(c)].kind);
}

double ArgumentKinds::SearchOf(int c, double k) const {
  return m_searched[static_cast<unsigned>(c)].kind == ArgumentKind::kIntegerLog ? std::log(k) : k;
}

// The searcher's arguments must stand in the order of m_searched. A log-scale integer's width
// depends on its centre, so the width set here fits only the centre read in this call.
void ArgumentKinds::HoldWindows(CTovSearcher& searcher) const {
  for (std::size_t i = 0; i < m_searched.size(); ++i) {
    const Searched& s = m_searched[i];
    if (!IsInteger(s.kind)) continue;
    CTovArg& arg = *searcher.m_args[i];
    const double cell = Floor(s, arg.m_cur);
    arg.m_minWidth = cell;
    if (arg.m_width < cell) {
      // The range can be narrower than the cell: the integers 2 and 3 on a log scale span log(3.5
      // / 1.5), about 0.85, against a cell of log(3), about 1.10, at 2.
      arg.m_width = std::min(cell, arg.m_max - arg.m_min);
      arg.ResetCurValue(arg.m_cur);
    }
  }
}

}  // namespace tov_detail
