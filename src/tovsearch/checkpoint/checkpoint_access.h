// What a checkpoint reads and writes of a searcher, its private fields included. Internal.
#ifndef TOVSEARCH_CHECKPOINT_CHECKPOINT_ACCESS_H_
#define TOVSEARCH_CHECKPOINT_CHECKPOINT_ACCESS_H_

#include <string>
#include <vector>

#include "tovsearch/checkpoint/run_state.h"
#include "tovsearch/searcher/searcher.h"

namespace tov_detail {

// A searcher's state as plain values: what the file holds.
struct SearchState {
  struct Argument {
    double min, max, cur, width, minWidth;
  };
  std::vector<Argument> arguments;
  std::vector<std::vector<double>> points;  // value, then the coordinates
  std::vector<double> center;               // value, then the coordinates; empty: none
  double minFun = 0.0;
  bool hasCenter = false;
  int steps = 0;
  int calls = 0;
  int maxSteps = 0, maxPoints = 0, scenario = 0;
  double decrease = 0.0, increase = 0.0;
  unsigned int seed = 0;
  int threads = 0, maxCalls = 0, yieldMs = 0;
  unsigned int drawState = 0;
};

// The text of a checkpoint: a searcher's state, with the record of a Minimize run when `run` is
// not null.
std::string CheckpointText(const SearchState& state, const RunState* run);
// Replaces `file` with `text` atomically (tov_platform::ReplaceFile): 0, or an errno with
// `error` naming the step, the file and the reason.
int WriteCheckpoint(const std::string& file, const std::string& text, std::string* error);

// Loads a checkpoint into `searcher`, every field checked first; with `run`, the file must
// hold a Minimize run's record, which comes back there; without, it must not. Throws
// std::runtime_error naming the file and the line, and leaves the searcher as it was.
void LoadState(CTovSearcher& searcher, const std::string& file, RunState* run);

class CheckpointReader;

// What makes a run (RunState's problem, seed and options) as the "run-problem" and
// "run-options" lines of a Minimize checkpoint, each with its '\n'; and those lines read back,
// every field checked, into `run`. Shared by the ask-and-tell state.
std::string RunIdentityText(const RunState& run);
void ParseRunIdentity(CheckpointReader& reader, RunState& run);

// The whole of a checkpoint `file`; std::runtime_error when it cannot be read or is not a
// regular file.
std::string ReadCheckpointFile(const std::string& file);

class CheckpointAccess {
 public:
  static SearchState Read(const CTovSearcher& searcher);
  // Replaces the searcher's problem and run with `state`; false (and the searcher unchanged)
  // when memory runs out.
  static bool Write(const SearchState& state, CTovSearcher& searcher);
  // A warm start: a fresh searcher's best point (its centre) and value before its first Find,
  // as if it had evaluated `x` itself; the rest of its run is left as it is.
  static void SeedCentre(CTovSearcher& searcher, const std::vector<double>& x, double value);
};

}  // namespace tov_detail

#endif  // TOVSEARCH_CHECKPOINT_CHECKPOINT_ACCESS_H_
