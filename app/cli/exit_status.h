// The program's exit statuses, which scripts can rely on, mapped from how the run ended.
#ifndef TOVSEARCH_APP_CLI_EXIT_STATUS_H_
#define TOVSEARCH_APP_CLI_EXIT_STATUS_H_

#include "tovsearch/minimize.h"

namespace tov_app {

constexpr int kExitOk = 0;  // the run finished: converged, step limit, budget, time limit, grid
constexpr int kExitFailure = 1;        // a file could not be written, or the objective never works
constexpr int kExitUsage = 2;          // bad options, a bad formula
constexpr int kExitInterrupted = 130;  // Ctrl+C or SIGTERM ended the run (128 + SIGINT)

inline int ExitStatus(tovsearch::EndState end) {
  switch (end) {
    case tovsearch::EndState::Interrupted:
    case tovsearch::EndState::Stopped:
      return kExitInterrupted;
    case tovsearch::EndState::ObjectiveFailed:
      return kExitFailure;
    default:
      return kExitOk;
  }
}

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_EXIT_STATUS_H_
