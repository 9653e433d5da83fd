// Command-line options of the tovsearch program: their defaults, parsing and help text.
#ifndef TOVSEARCH_APP_OPTIONS_H_
#define TOVSEARCH_APP_OPTIONS_H_

#include <string>

#include "functions/test_functions.h"

namespace tov_app {

// Limits of the numeric options; a run of the largest size still fits in memory.
constexpr int kMaxDimension = 10000;
constexpr int kMaxPoints = 1000000;
constexpr long long kMaxCoordinates = 10000000;  // points times dimension

// What a run is asked to do. The defaults are the program's run without options.
struct Options {
  const tov_functions::TestFunction* function = tov_functions::FindFunction("rosenbrock");
  int dimension = 4;
  double lower = 0.0;  // the bounds of every argument: the function's own unless given
  double upper = 0.0;
  int scenario = 2;
  int points = 20;
  int steps = 1000;
  unsigned int seed = 0;    // 0: the program draws one from std::random_device
  double timeLimit = -1.0;  // seconds; below 0: no limit
  std::string traceFile;    // empty: no trace
  std::string reportFile;   // empty: no report
  std::string comment;      // one line of text: no control characters
  bool quiet = false;
};

enum class ParseResult {
  kRun,    // options are valid: run the search
  kHelp,   // --help was given: print the help and exit
  kError,  // bad usage: `error` holds a one-line message
};

// Parses argv with getopt_long into `options` (starting from its defaults, with the bounds
// filled in from the chosen function unless given). On kError, `error` says what was wrong
// in one line, without the program name or a line end.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The --help text: every option with its default, and the built-in functions with their boxes.
std::string HelpText();

// The names the report prints for scenario codes 0, 1 and 2; null for any other code.
const char* ScenarioName(int scenario);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OPTIONS_H_
