// The arguments as the caller has them (plain, integer, log scale, fixed) against the free
// coordinates the search moves: fixed arguments are left out, a log-scale argument is searched
// as log(x), an integer one over the cells [k - 1/2, k + 1/2] of its integers and rounded. The
// map is the only place that knows the kinds; the budget sends every point through it, so f,
// the best point, the progress and the result all see the caller's x.
#ifndef TOVSEARCH_MINIMIZE_ARGUMENT_KINDS_H_
#define TOVSEARCH_MINIMIZE_ARGUMENT_KINDS_H_

#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"

class CTovSearcher;

namespace tov_detail {

enum class ArgumentKind { kReal, kInteger, kLog, kIntegerLog, kFixed };

// The kind's word in a checkpoint and a message: real, int, log, int,log or fixed.
const char* KindWord(ArgumentKind kind);

class ArgumentKinds {
 public:
  // Throws std::invalid_argument naming the argument: a log-scale bound at or below 0, an
  // integer argument without an integer inside its bounds. The bounds are checked finite and
  // ordered before (Minimize's own checks).
  explicit ArgumentKinds(std::span<const tovsearch::Bound> bounds);

  // No kind set and nothing fixed: the search moves the caller's x itself, as it always has.
  bool plain() const { return m_plain; }
  int size() const { return static_cast<int>(m_kinds.size()); }
  int searched() const { return static_cast<int>(m_box.size()); }
  const std::vector<ArgumentKind>& kinds() const { return m_kinds; }
  // The box of the searched coordinates.
  const std::vector<tovsearch::Bound>& search_box() const { return m_box; }
  // Per searched coordinate: 1 when the polish may move it (a real value), else 0.
  const std::vector<char>& movable() const { return m_movable; }
  bool any_movable() const;
  // Per searched coordinate: 1 when it is a real-valued argument searched as log x.
  const std::vector<char>& logs() const { return m_logs; }
  bool any_integer() const;
  // Every searched coordinate is an integer: the run keeps a cache and may exhaust the grid.
  bool all_integer() const { return m_allInteger; }
  // The points of that grid; 0 when it is not all integer or has more than 2^53 points.
  double grid_points() const { return m_gridPoints; }

  // x (size() values) of the searched point z (searched() values, inside the search box).
  void ToUser(const double* z, double* x) const;
  // The searched point z (searched() values) of the caller's x (size() values, inside the
  // bounds): the inverse of ToUser where x is on the grid. Fixed arguments are dropped.
  std::vector<double> ToSearch(std::span<const double> x) const;
  // Whether searched coordinate c is an integer, and the search coordinate of its integer k.
  bool integer(int c) const;
  double SearchOf(int c, double k) const;
  // The smallest and largest integer of integer coordinate c.
  double first(int c) const { return m_searched[static_cast<unsigned>(c)].first; }
  double last(int c) const { return m_searched[static_cast<unsigned>(c)].last; }
  // The caller's value of searched coordinate c at z.
  double UserValue(int c, double z) const { return Value(m_searched[static_cast<unsigned>(c)], z); }

  // Keeps every integer coordinate's window at least two integers wide at its centre (one
  // step each side), and makes that width its resolution, so that the windows converge only
  // where the grid does.
  void HoldWindows(CTovSearcher& searcher) const;

 private:
  struct Searched {
    int user;  // the caller's argument it moves
    ArgumentKind kind;
    double first, last;  // integers: the smallest and largest integer inside the bounds
  };
  // The narrowest window, in search coordinates, of an integer centred at `centre`.
  static double Floor(const Searched& s, double centre);
  static double Value(const Searched& s, double z);

  std::vector<ArgumentKind> m_kinds;
  std::vector<double> m_fixed;    // per caller's argument: its value when it is not searched
  std::vector<int> m_coordinate;  // per caller's argument: its searched coordinate, or -1
  std::vector<Searched> m_searched;
  std::vector<tovsearch::Bound> m_box;
  std::vector<char> m_movable;
  std::vector<char> m_logs;
  bool m_plain = true;
  bool m_allInteger = false;
  double m_gridPoints = 0.0;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_ARGUMENT_KINDS_H_
