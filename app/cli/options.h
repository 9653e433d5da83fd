// The tovsearch program's options: what a run is asked to do, parsed from the command line (and
// a --config file) with CLI11 into a plain struct, with no side effects.
#ifndef TOVSEARCH_APP_CLI_OPTIONS_H_
#define TOVSEARCH_APP_CLI_OPTIONS_H_

#include <string>
#include <vector>

#include "functions/test_functions.h"
#include "tovsearch/minimize.h"

namespace tov_app {

// Limits of the numeric options; a run of the largest size still fits in memory.
constexpr int kMaxDimension = 10000;
constexpr int kMaxPoints = 1000000;
constexpr long long kMaxCoordinates = 10000000;  // points times dimension

// One argument of the problem: its name, bounds and kind (lower == upper: fixed).
struct Argument {
  std::string name;
  double lower;
  double upper;
  bool integer = false;
  bool log = false;
};

struct Options {
  // The problem: a built-in function, a formula (`expr`) or an external program (`command`).
  const tov_functions::TestFunction* function = tov_functions::FindFunction("rosenbrock");
  std::string expr;
  std::string command;
  double evalTimeout = 0.0;         // seconds an answer of `command` may take; 0: no limit
  std::vector<Argument> arguments;  // after parsing: every argument, named and bounded
  bool named = false;               // the arguments came from --arg (their names are shown)
  int dimension = 4;                // with -n/-l/-u: a uniform box
  double lower = 0.0;
  double upper = 0.0;

  // The search.
  int scenario = 2;
  int points = 20;
  int steps = 1000;
  unsigned int seed = 0;    // 0: the program draws one and prints it
  double timeLimit = -1.0;  // seconds; below 0: none
  long long maxEvals = 0;   // 0: no budget
  int threads = 1;          // as given: 0 means the hardware threads
  bool polish = true;
  int restarts = -1;
  double searchTolerance = tovsearch::kDefaultSearchTolerance;
  bool plain = false;             // no polish, no restarts, tolerance 0: the plain search
  std::string checkpointFile;     // empty: no checkpoints
  double checkpointEvery = 10.0;  // seconds between checkpoints; 0: after every step
  std::string resumeFile;         // empty: a new run
  // The warm start: --x0 points, and the --evaluated file's points with their values.
  std::vector<std::vector<double>> x0;
  std::string evaluatedFile;
  std::vector<tovsearch::EvaluatedPoint> evaluated;

  // The output.
  std::string traceFile;
  std::string reportFile;
  std::string historyFile;
  std::string comment;
  bool json = false;
  bool quiet = false;

  // The words as given, for the JSON's "options".
  std::vector<std::string> given;
};

enum class ParseResult {
  kRun,    // options are valid: run the search
  kText,   // --help or --version: print `text` and exit 0
  kError,  // bad usage: `text` holds a one-line message without the program name
};

// Parses argv into `options`, filling in the arguments' bounds and names. On kError, `text` says
// what was wrong in one line; on kText it holds the help or version text.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* text);

// The names the report prints for scenario codes 0, 1 and 2; null for any other code.
const char* ScenarioName(int scenario);

// What a checkpoint records as the problem: "expr:FORMULA", "command:COMMAND" or
// "function:NAME".
std::string ProblemId(const Options& options);

// The library's bounds of the parsed arguments, kinds included.
std::vector<tovsearch::Bound> Bounds(const std::vector<Argument>& arguments);

// Minimize's options for a parsed run (seed as given; the caller draws one for 0).
tovsearch::Options SearchOptions(const Options& options);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_OPTIONS_H_
