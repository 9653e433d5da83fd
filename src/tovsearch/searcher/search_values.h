// Value rules shared by the run, the resizing and the gradient step.
#ifndef TOVSEARCH_SEARCHER_SEARCH_VALUES_H_
#define TOVSEARCH_SEARCHER_SEARCH_VALUES_H_

#include <atomic>
#include <climits>
#include <cmath>

#include "tovsearch/model/value_rules.h"

namespace tov_detail {

// "No value yet": the best value of a new or cleared searcher. Compared exactly.
constexpr double kNoValue = 1.7e308;

// Evaluation counts stop at INT_MAX instead of overflowing.
inline void CountCalls(int& calls, int more) {
  calls = (more > 0 && calls > INT_MAX - more) ? INT_MAX : calls + more;
}

// The searchers' shared precision constant, read and published atomically: searchers that
// start at once on several threads see either 0 or the final value.
inline double LoadShared(double& value) {
  return std::atomic_ref<double>(value).load(std::memory_order_acquire);
}
inline void PublishShared(double& value, double computed) {
  std::atomic_ref<double>(value).store(computed, std::memory_order_release);
}

}  // namespace tov_detail

#endif  // TOVSEARCH_SEARCHER_SEARCH_VALUES_H_
