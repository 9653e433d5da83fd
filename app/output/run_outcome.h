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
  // The result's; Interrupted after Ctrl+C; ObjectiveFailed when the --command program gave up.
  tovsearch::EndState end;
  long long failedEvaluations = 0;
  double seconds = 0.0;  // wall time of the run
};

// The human-readable summary on `out`.
void PrintSummary(std::FILE* out, const Options& options, const RunOutcome& outcome);

// The end state for a person: EndStateText, with Result::message where that says why the run
// ended more precisely (which convergence rule ended it, why the objective failed).
std::string EndText(const RunOutcome& outcome);

// The summary as one JSON object on one line (numbers to full precision, NaN as null, an
// infinity as the string "inf" or "-inf", invalid UTF-8 replaced), with a line end.
std::string JsonSummary(const Options& options, const RunOutcome& outcome);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OUTPUT_RUN_OUTCOME_H_
