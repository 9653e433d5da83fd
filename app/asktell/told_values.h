// The answers `tovsearch tell` reads: one a line, "INDEX VALUE" or a JSON object
// {"index": I, "value": V}; blank lines are skipped. VALUE "nan" (or JSON null) is a failed
// evaluation.
#ifndef TOVSEARCH_APP_ASKTELL_TOLD_VALUES_H_
#define TOVSEARCH_APP_ASKTELL_TOLD_VALUES_H_

#include <cstdio>
#include <string>
#include <vector>

namespace tov_app {

struct ToldValue {
  long long index;
  double value;  // NaN: failed
  int line;      // where it was read, for a message
};

// Every answer of `in`; std::runtime_error "SOURCE line L: what" at the first line that is not
// an answer.
std::vector<ToldValue> ReadToldValues(std::FILE* in, const std::string& source);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_ASKTELL_TOLD_VALUES_H_
