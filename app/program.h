// The tovsearch program's whole run, shared by tovsearch and tovsearch-mpi: parse argv, build
// the objective, search, print. Where the points are evaluated is the caller's choice.
#ifndef TOVSEARCH_APP_PROGRAM_H_
#define TOVSEARCH_APP_PROGRAM_H_

#include <functional>
#include <span>

#include "tovsearch/minimize.h"

namespace tov_app {

// Takes note of one point evaluated and its value (the progress display, the history).
using NoteFunction = std::function<void(std::span<const double> x, double value)>;

// Evaluations made outside this process (tovsearch-mpi: on the other ranks).
struct RemoteEvaluation {
  // Runs the search, calling `note` for every point evaluated, in point order.
  std::function<tovsearch::Result(std::span<const tovsearch::Bound>, const tovsearch::Options&,
                                  const NoteFunction& note)>
      run;
  // Points whose evaluation failed elsewhere, read once `run` has returned.
  std::function<long long()> failures;
};

// The program; returns its exit status. With `remote` null the objective runs in this process.
int RunProgram(int argc, char** argv, const RemoteEvaluation* remote);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_PROGRAM_H_
