#include "app/cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/arg_option.h"
#include "app/cli/config_file.h"
#include "app/cli/file_checks.h"
#include "app/cli/number_check.h"
#include "app/output/history_csv.h"

namespace tov_app {

namespace {

const char* const kScenarioNames[] = {
    "fixed windows",
    "adaptive windows",
    "adaptive windows with line search",
};

std::string FunctionNames() {
  std::string names;
  for (const tov_functions::TestFunction* f = tov_functions::kFunctions; f->name != nullptr; ++f) {
    if (!names.empty()) names += ", ";
    names += f->name;
  }
  return names;
}

// The 1-based position, in UTF-8 characters, of the first control character (a byte below
// 0x20, tab included, or DEL) in `text`, or 0 when there is none. Such a byte in the comment
// would break the report's one comment line into several or garble it on a terminal.
int ControlCharacterPosition(const std::string& text) {
  int position = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++position;  // continuation bytes belong to the character before
    if (byte < 0x20 || byte == 0x7F) return position;
  }
  return 0;
}

// A CLI11 message on one line. CLI11 quotes the words it did not expect whole: a message longer
// than any of ours holds a long word, and only its first 100 characters are kept.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  constexpr std::size_t kLongest = 240;
  return text.size() > kLongest ? Excerpt(text) : text;
}

}  // namespace

const char* ScenarioName(int scenario) {
  return scenario >= 0 && scenario <= 2 ? kScenarioNames[scenario] : nullptr;
}

namespace {

// Words CLI11 binds while parsing, turned into Options once it is done.
struct Words {
  std::string functionName;
  std::vector<std::string> argTexts;
  std::vector<std::string> x0Texts;
  double lower = 0.0;
  double upper = 0.0;
  CLI::Option* lowerOption = nullptr;
  CLI::Option* upperOption = nullptr;
};

void AddProblemOptions(CLI::App& app, Options& o, Words& w) {
  const std::string problem = "Problem";
  app.add_option("-f,--function", w.functionName,
                 "built-in function (default rosenbrock): " + FunctionNames())
      ->type_name("NAME")
      ->group(problem);
  CLI::Option* expr = app.add_option("--expr", o.expr,
                                     "minimise the formula EXPR of the arguments (muparser syntax)")
                          ->type_name("EXPR")
                          ->group(problem);
  CLI::Option* command = app.add_option("--command", o.command,
                                        "minimise what the program CMD answers for each point "
                                        "(one line of coordinates in, one number out)")
                             ->type_name("CMD")
                             ->group(problem);
  expr->excludes(command);
  app.add_option("--eval-timeout", o.evalTimeout,
                 "seconds an answer of --command may take (default: no limit)")
      ->type_name("SEC")
      ->check(FiniteNumber(Sign::kNonNegative))
      ->group(problem);
  CLI::Option* args =
      app.add_option("--arg", w.argTexts,
                     "an argument with its bounds, [NAME=]LO:HI, with :int (integer "
                     "values), :log (searched on a log scale) or :int,log after "
                     "them, or NAME=V (fixed at V); repeat it for each argument, in "
                     "order")
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->type_name("[NAME=]LO:HI")
          ->default_str("")
          ->group(problem);
  CLI::Option* dim =
      app.add_option("-n,--dim", o.dimension, "number of arguments of a uniform box (default 4)")
          ->type_name("N")
          ->transform(IntegerIn(1, kMaxDimension))
          ->group(problem);
  w.lowerOption = app.add_option("-l,--lower", w.lower,
                                 "lower bound of every argument (default: the function's)")
                      ->type_name("X")
                      ->check(FiniteNumber(Sign::kAny))
                      ->group(problem);
  w.upperOption = app.add_option("-u,--upper", w.upper,
                                 "upper bound of every argument (default: the function's)")
                      ->type_name("X")
                      ->check(FiniteNumber(Sign::kAny))
                      ->group(problem);
  args->excludes(dim)->excludes(w.lowerOption)->excludes(w.upperOption);
  app.add_option("--x0", w.x0Texts,
                 "a point to evaluate first, X1,X2,...; repeat it for more (the best of them "
                 "starts the search)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("X1,X2,...")
      ->group(problem);
  app.add_option("--evaluated", o.evaluatedFile,
                 "points evaluated already, as a --history file: not evaluated again, not "
                 "counted, they take part as if the search had evaluated them")
      ->type_name("FILE")
      ->group(problem);
}

void AddSearchOptions(CLI::App& app, Options& o) {
  const std::string search = "Search";
  app.add_option("-s,--scenario", o.scenario,
                 "0 fixed windows, 1 adaptive windows, 2 adaptive windows with line search "
                 "(default 2)")
      ->type_name("S")
      ->transform(IntegerIn(0, 2))
      ->group(search);
  app.add_option("-p,--points", o.points, "points drawn per step (default 20)")
      ->type_name("N")
      ->transform(IntegerIn(1, kMaxPoints))
      ->group(search);
  app.add_option("-m,--steps", o.steps, "step limit of each search (default 1000)")
      ->type_name("N")
      ->transform(IntegerIn(0, INT_MAX))
      ->group(search);
  app.add_option("-S,--seed", o.seed, "random seed; 0 draws one, shown in the summary (default 0)")
      ->type_name("N")
      ->transform(IntegerIn(0, UINT_MAX))
      ->group(search);
  app.add_option("-T,--time-limit", o.timeLimit, "stop the run after SEC seconds")
      ->check(FiniteNumber(Sign::kPositive))
      ->type_name("SEC")
      ->group(search);
  app.add_option("--max-evals", o.maxEvals, "never more than N evaluations (default: no budget)")
      ->type_name("N")
      ->transform(IntegerIn(1, LLONG_MAX))
      ->group(search);
  app.add_option("--threads", o.threads,
                 "threads evaluating a step's points (0: all hardware threads); with --command, "
                 "as many copies of the program (default 1)")
      ->type_name("N")
      ->transform(IntegerIn(0, 4096))
      ->group(search);
  app.add_flag("--polish,!--no-polish", o.polish,
               "polish each search's best point locally, or not (default: polish)")
      ->default_str("")
      ->group(search);
  app.add_option("--restarts", o.restarts,
                 "fresh searches after the first (default -1: while --max-evals or --time-limit "
                 "lasts; with neither, until 6 restarts in a row and twice the evaluations "
                 "that reached the best value gained nothing; the third phase scans each "
                 "argument's range where the budget allows)")
      ->type_name("N")
      ->transform(IntegerIn(-1, INT_MAX))
      ->group(search);
  app.add_option("--search-tolerance", o.searchTolerance,
                 "end a search after a step that improved it by less than X relative (default "
                 "0.001; 0: never)")
      ->type_name("X")
      ->check(FiniteNumber(Sign::kNonNegative))
      ->group(search);
  app.add_option("--polish-lanes", o.polishLanes,
                 "local searches polishing at once, one point each per round (default 0: "
                 "chosen by the run)")
      ->type_name("N")
      ->transform(IntegerIn(0, tovsearch::kMaxRoundWidth))
      ->group(search);
  app.add_option("--line-points", o.linePoints,
                 "points per round of scenario 2's line search (1: Brent's method; default 0: "
                 "chosen by the run)")
      ->type_name("N")
      ->transform(IntegerIn(0, tovsearch::kMaxRoundWidth))
      ->group(search);
  app.add_flag("--plain", o.plain, "the plain search: no polish, no restarts, tolerance 0")
      ->group(search);
  app.add_option("--checkpoint", o.checkpointFile,
                 "save the run's state to FILE at step boundaries, so --resume can go on")
      ->type_name("FILE")
      ->group(search);
  app.add_option("--checkpoint-every", o.checkpointEvery,
                 "seconds between checkpoints (default 10; 0: after every step)")
      ->check(FiniteNumber(Sign::kNonNegative))
      ->type_name("SEC")
      ->group(search);
  app.add_option("--resume", o.resumeFile,
                 "continue the run saved in FILE (the same problem options)")
      ->type_name("FILE")
      ->group(search);
}

void AddOutputOptions(CLI::App& app, Options& o) {
  const std::string output = "Output";
  app.add_option("-t,--trace", o.traceFile, "append a trace of every step to FILE")
      ->type_name("FILE")
      ->group(output);
  app.add_option("-r,--report", o.reportFile, "append the report of the run to FILE")
      ->type_name("FILE")
      ->group(output);
  app.add_option("--history", o.historyFile, "write a CSV row to FILE at every new best point")
      ->type_name("FILE")
      ->group(output);
  app.add_option("-c,--comment", o.comment,
                 "comment line of the report: one line of text, without tabs or other control "
                 "characters")
      ->type_name("TEXT")
      ->group(output);
  app.add_flag("--json", o.json, "print the summary as one JSON object")->group(output);
  app.add_flag("-q,--quiet", o.quiet, "no progress display")->group(output);
}

// Runs CLI11 over the words (and the --config file, checked first); kRun when they parse.
ParseResult ParseWords(CLI::App& app, int argc, char** argv, const Options& o, std::string* text) {
  const std::vector<std::string> configs = ConfigFile::Named(o.given);
  for (const std::string& file : configs) {
    if (std::string error = ConfigFile::Check(file); !error.empty()) {
      *text = std::move(error);
      return ParseResult::kError;
    }
  }
  const auto config = std::make_shared<ConfigFile>(configs.empty() ? "" : configs.front(), o.given);
  app.config_formatter(config);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    *text = app.help();
    return ParseResult::kText;
  } catch (const CLI::CallForVersion& e) {
    *text = std::string(e.what()) + "\n";
    return ParseResult::kText;
  } catch (const CLI::ParseError& e) {
    *text = OneLine(config->Describe(e.what(), app));
    return ParseResult::kError;
  }
  return ParseResult::kRun;
}

// The problem's choices that CLI11 cannot check alone; a one-line error, or empty.
std::string CheckProblem(const CLI::App& app, Options& o, const Words& w) {
  o.function = tov_functions::FindFunction(w.functionName.c_str());
  if (o.function == nullptr) {
    return "--function: unknown function " + Quoted(w.functionName) + " (one of " +
           FunctionNames() + ")";
  }
  if (const int position = ControlCharacterPosition(o.comment); position != 0) {
    return "--comment: control character at position " + std::to_string(position) +
           " (a comment is one line of text)";
  }
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"--trace", &o.traceFile},
        {"--report", &o.reportFile},
        {"--history", &o.historyFile}}) {
    if (app.count(name) > 0 && value->empty())
      return std::string(name) + ": the file name is empty";
  }
  if (app.count("--expr") > 0 && o.expr.empty()) return "--expr: the formula is empty";
  if (app.count("--command") > 0 && o.command.empty()) return "--command: the command is empty";
  if ((!o.expr.empty() || !o.command.empty()) && app.count("--function") > 0) {
    return "--function cannot be combined with --expr or --command";
  }
  return "";
}

// Every argument with its name and bounds, from --arg or from the uniform box.
std::string BuildArguments(Options& o, const Words& w) {
  o.arguments.clear();
  if (!w.argTexts.empty()) {
    o.named = true;
    for (std::size_t i = 0; i < w.argTexts.size(); ++i) {
      Argument argument;
      std::string error;
      if (!ParseArgOption(w.argTexts[i], static_cast<int>(i) + 1, &argument, &error)) {
        return error;
      }
      for (const Argument& earlier : o.arguments) {
        if (earlier.name == argument.name) {
          return "--arg " + Quoted(w.argTexts[i]) + ": the name " + Quoted(argument.name) +
                 " is taken";
        }
      }
      o.arguments.push_back(argument);
    }
    o.dimension = static_cast<int>(o.arguments.size());
  } else {
    o.lower = w.lowerOption->count() > 0 ? w.lower : o.function->lower;
    o.upper = w.upperOption->count() > 0 ? w.upper : o.function->upper;
    if (!(o.lower < o.upper) || !std::isfinite(o.upper - o.lower)) {
      char bounds[96];
      std::snprintf(bounds, sizeof bounds, "[%g, %g]", o.lower, o.upper);
      return std::string("the box ") + bounds +
             " is empty or too wide: --lower must be below --upper";
    }
    for (int i = 0; i < o.dimension; ++i) {
      o.arguments.push_back({"x" + std::to_string(i + 1), o.lower, o.upper});
    }
  }
  if (static_cast<long long>(o.points) * o.dimension > kMaxCoordinates) {
    return "--points times the number of arguments is above " + std::to_string(kMaxCoordinates);
  }
  return "";
}

// The warm start: each --x0 a point of the problem's size, the --evaluated file read.
std::string BuildWarmStart(Options& o, const Words& w) {
  for (const std::string& text : w.x0Texts) {
    std::vector<double> x;
    std::size_t at = 0;
    while (at <= text.size()) {
      const std::size_t end = std::min(text.find(',', at), text.size());
      const std::string word = text.substr(at, end - at);
      char* stop = nullptr;
      const double v = std::strtod(word.c_str(), &stop);
      if (word.empty() || *stop != '\0' || !std::isfinite(v)) {
        return "--x0 " + Quoted(text) + ": " + Quoted(word) + " is not a finite number";
      }
      x.push_back(v);
      at = end + 1;
    }
    if (x.size() != o.arguments.size()) {
      return "--x0 " + Quoted(text) + ": " + std::to_string(x.size()) + " coordinates, not " +
             std::to_string(o.arguments.size());
    }
    o.x0.push_back(std::move(x));
  }
  if (o.evaluatedFile.empty()) return "";
  if (std::string error = CheckInputFile("--evaluated", o.evaluatedFile); !error.empty()) {
    return error;
  }
  std::vector<std::string> names;
  for (const Argument& a : o.arguments) names.push_back(a.name);
  return ReadHistoryPoints(o.evaluatedFile, names, &o.evaluated);
}

// The files of the run: the one to resume readable without blocking, no two of them the same.
std::string CheckFiles(const Options& o) {
  if (std::string error = CheckInputFile("--resume", o.resumeFile); !error.empty()) return error;
  return CheckDistinctFiles({{"--trace", o.traceFile},
                             {"--report", o.reportFile},
                             {"--history", o.historyFile},
                             {"--checkpoint", o.checkpointFile},
                             {"--resume", o.resumeFile}});
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* text) {
  Options& o = *options;
  CLI::App app{
      "Minimise a function over a box by adaptive random search: a built-in test "
      "function, a formula (--expr) or any program (--command).",
      "tovsearch"};
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", std::string("tovsearch ") + TOVSEARCH_VERSION,
                       "show the version and exit");
  app.set_config("--config", "", "read options from a TOML or INI file (keys as the long names)")
      ->type_name("FILE");
  app.allow_config_extras(CLI::config_extras_mode::error);
  app.get_formatter()->column_width(30);

  Words words;
  words.functionName = o.function->name;
  AddProblemOptions(app, o, words);
  AddSearchOptions(app, o);
  AddOutputOptions(app, o);

  for (int i = 1; i < argc; ++i) o.given.emplace_back(argv[i]);
  if (const ParseResult parsed = ParseWords(app, argc, argv, o, text);
      parsed != ParseResult::kRun) {
    return parsed;
  }
  std::string error = CheckProblem(app, o, words);
  if (error.empty()) error = BuildArguments(o, words);
  if (error.empty()) error = BuildWarmStart(o, words);
  if (error.empty()) error = CheckFiles(o);
  if (!error.empty()) {
    *text = std::move(error);
    return ParseResult::kError;
  }
  if (o.plain) {
    o.polish = false;
    o.restarts = 0;
    o.searchTolerance = 0.0;
  }
  return ParseResult::kRun;
}

std::vector<tovsearch::Bound> Bounds(const std::vector<Argument>& arguments) {
  std::vector<tovsearch::Bound> bounds;
  for (const Argument& a : arguments) bounds.push_back({a.lower, a.upper, a.integer, a.log});
  return bounds;
}

std::string ProblemId(const Options& o) {
  if (!o.expr.empty()) return "expr:" + o.expr;
  if (!o.command.empty()) return "command:" + o.command;
  return std::string("function:") + o.function->name;
}

tovsearch::Options SearchOptions(const Options& o) {
  tovsearch::Options s;
  s.scenario = o.scenario;
  s.points = o.points;
  s.max_steps = o.steps;
  s.seed = o.seed;
  s.threads = o.threads == 0 ? -1 : o.threads;
  s.max_evaluations = o.maxEvals;
  s.max_seconds = o.timeLimit > 0.0 ? o.timeLimit : 0.0;
  s.trace_file = o.traceFile;
  s.polish = o.polish;
  s.restarts = o.restarts;
  s.search_tolerance = o.searchTolerance;
  s.polish_lanes = o.polishLanes;
  s.line_points = o.linePoints;
  s.checkpoint_file = o.checkpointFile;
  s.checkpoint_every_seconds = o.checkpointEvery;
  s.resume_file = o.resumeFile;
  s.x0 = o.x0;
  s.evaluated = o.evaluated;
  return s;
}

}  // namespace tov_app
