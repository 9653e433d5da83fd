// What the program reports of a run: the library's result with the program's own counts, as the
// summary, the JSON object, the history and the report all show it.
#ifndef TOVSEARCH_APP_OUTPUT_RUN_OUTCOME_H_
#define TOVSEARCH_APP_OUTPUT_RUN_OUTCOME_H_

#include <cstdio>
#include <string>

#include "app/cli/options.h"
#include "tovsearch/minimize.h"

namespace tov_app {

struct RunOutcome {
  tovsearch::Result result;
  tovsearch::EndState end;  // the result's, or Interrupted after Ctrl+C
  long long failedEvaluations = 0;
  double seconds = 0.0;  // wall time of the run
};

// The human-readable summary on `out`.
void PrintSummary(std::FILE* out, const Options& options, const RunOutcome& outcome);

// The summary as one JSON object on one line (numbers to full precision, NaN as null, invalid
// UTF-8 replaced), with a line end.
std::string JsonSummary(const Options& options, const RunOutcome& outcome);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OUTPUT_RUN_OUTCOME_H_
