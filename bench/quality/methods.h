// The methods the quality benchmark compares: tovsearch's Minimize, the plain searcher behind it
// and NLopt's global algorithms, each run on one function within an exact evaluation budget.
#ifndef TOVSEARCH_BENCH_QUALITY_METHODS_H_
#define TOVSEARCH_BENCH_QUALITY_METHODS_H_

#include <functional>
#include <string>
#include <vector>

#include "bench/quality/functions.h"
#include "bench/quality/run_tracker.h"

namespace tov_quality {

struct Method {
  std::string key;    // as given to --methods
  std::string label;  // what it is, for the report
  // One run with this seed; every evaluation goes through the tracker, which holds the budget.
  // Returns how the run ended, in the method's own words (for the report's end table).
  std::function<std::string(const TestFunction& f, unsigned seed, long long budget,
                            RunTracker& tracker)>
      run;
};

// Every method, in the report's order.
const std::vector<Method>& AllMethods();

}  // namespace tov_quality

#endif  // TOVSEARCH_BENCH_QUALITY_METHODS_H_
