// The values of a run's points, so that a run over a grid (every searched argument an integer)
// evaluates no point twice, whichever thread asks for it first. Thread-safe.
#ifndef TOVSEARCH_MINIMIZE_POINT_CACHE_H_
#define TOVSEARCH_MINIMIZE_POINT_CACHE_H_

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace tov_detail {

class PointCache {
 public:
  enum class Claim {
    kKnown,  // evaluated before: the value is given
    kMine,   // not yet: the caller evaluates it, then calls Put or Drop
    kBusy,   // another caller is evaluating it (TryClaim only)
  };
  // A point and its value: the value first, then the coordinates.
  using Row = std::vector<double>;

  // Claims x, or gives its value; waits while another caller evaluates it.
  Claim ClaimOrWait(const std::vector<double>& x, double* value);
  // The same without waiting.
  Claim TryClaim(const std::vector<double>& x, double* value);
  // The value of a claimed point; the number of points evaluated, this one included.
  std::size_t Put(const std::vector<double>& x, double value);
  // A claimed point that was not evaluated (the run ends): a waiter claims it in turn.
  void Drop(const std::vector<double>& x);

  std::size_t size() const;
  // The first `count` points evaluated, in the order of their values' arrival.
  std::vector<Row> Rows(std::size_t count) const;
  // Takes up the points of a saved run.
  void Restore(const std::vector<Row>& rows);

 private:
  Claim ClaimLocked(const std::vector<double>& x, double* value);

  struct Entry {
    bool done = false;
    double value = 0.0;
  };
  mutable std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<std::vector<double>, Entry> m_entries;
  std::vector<Row> m_rows;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_POINT_CACHE_H_
