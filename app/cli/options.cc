#include "app/cli/options.h"

#include <CLI/CLI.hpp>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/cli/arg_option.h"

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

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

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

// A CLI11 message on one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const CLI::Validator kFinite(
    [](std::string& text) -> std::string {
      try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size() && std::isfinite(v)) return "";
      } catch (const std::exception&) {
      }
      return Quoted(text) + " is not a finite number";
    },
    "NUMBER");

// A check whose name stays out of --help: the descriptions say the ranges in words.
CLI::Validator Quiet(CLI::Validator check) { return check.description(""); }

}  // namespace

const char* ScenarioName(int scenario) {
  return scenario >= 0 && scenario <= 2 ? kScenarioNames[scenario] : nullptr;
}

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

  std::string functionName = o.function->name;
  std::vector<std::string> argTexts;
  const std::string problem = "Problem";
  app.add_option("-f,--function", functionName,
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
      ->check(Quiet(CLI::NonNegativeNumber))
      ->group(problem);
  CLI::Option* args = app.add_option("--arg", argTexts,
                                     "an argument with its bounds, [NAME=]LO:HI; repeat it for "
                                     "each argument, in order")
                          ->expected(1)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                          ->type_name("[NAME=]LO:HI")
                          ->default_str("")
                          ->group(problem);
  CLI::Option* dim =
      app.add_option("-n,--dim", o.dimension, "number of arguments of a uniform box (default 4)")
          ->type_name("N")
          ->check(Quiet(CLI::Range(1, kMaxDimension)))
          ->group(problem);
  double lower = 0.0;
  double upper = 0.0;
  CLI::Option* lowerOption =
      app.add_option("-l,--lower", lower, "lower bound of every argument (default: the function's)")
          ->type_name("X")
          ->check(Quiet(kFinite))
          ->group(problem);
  CLI::Option* upperOption =
      app.add_option("-u,--upper", upper, "upper bound of every argument (default: the function's)")
          ->type_name("X")
          ->check(Quiet(kFinite))
          ->group(problem);
  args->excludes(dim)->excludes(lowerOption)->excludes(upperOption);

  const std::string search = "Search";
  app.add_option("-s,--scenario", o.scenario,
                 "0 fixed windows, 1 adaptive windows, 2 adaptive windows with line search "
                 "(default 2)")
      ->type_name("S")
      ->check(Quiet(CLI::Range(0, 2)))
      ->group(search);
  app.add_option("-p,--points", o.points, "points drawn per step (default 20)")
      ->type_name("N")
      ->check(Quiet(CLI::Range(1, kMaxPoints)))
      ->group(search);
  app.add_option("-m,--steps", o.steps, "step limit of each search (default 1000)")
      ->type_name("N")
      ->check(Quiet(CLI::Range(0, INT_MAX)))
      ->group(search);
  app.add_option("-S,--seed", o.seed, "random seed; 0 draws one, shown in the summary (default 0)")
      ->type_name("N")
      ->group(search);
  app.add_option("-T,--time-limit", o.timeLimit, "stop the run after SEC seconds")
      ->check(Quiet(CLI::PositiveNumber))
      ->type_name("SEC")
      ->group(search);
  app.add_option("--max-evals", o.maxEvals, "never more than N evaluations (default: no budget)")
      ->type_name("N")
      ->check(Quiet(CLI::Range(1LL, LLONG_MAX)))
      ->group(search);
  app.add_option("--threads", o.threads,
                 "threads evaluating a step's points (0: all hardware threads); with --command, "
                 "as many copies of the program (default 1)")
      ->type_name("N")
      ->check(Quiet(CLI::Range(0, 4096)))
      ->group(search);
  app.add_flag("--polish,!--no-polish", o.polish,
               "polish each search's best point locally, or not (default: polish)")
      ->default_str("")
      ->group(search);
  app.add_option("--restarts", o.restarts,
                 "fresh searches after the first (default -1: while the --max-evals budget lasts)")
      ->type_name("N")
      ->check(Quiet(CLI::Range(-1, INT_MAX)))
      ->group(search);
  app.add_option("--search-tolerance", o.searchTolerance,
                 "end a search after a step that improved it by less than X relative (default "
                 "0.001; 0: never)")
      ->type_name("X")
      ->check(Quiet(CLI::NonNegativeNumber))
      ->group(search);
  app.add_flag("--plain", o.plain, "the plain search: no polish, no restarts, tolerance 0")
      ->group(search);
  app.add_option("--checkpoint", o.checkpointFile,
                 "save the run's state to FILE at step boundaries, so --resume can go on")
      ->type_name("FILE")
      ->group(search);
  app.add_option("--checkpoint-every", o.checkpointEvery,
                 "seconds between checkpoints (default 10; 0: after every step)")
      ->check(Quiet(CLI::NonNegativeNumber))
      ->type_name("SEC")
      ->group(search);
  app.add_option("--resume", o.resumeFile,
                 "continue the run saved in FILE (the same problem options)")
      ->type_name("FILE")
      ->group(search);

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

  for (int i = 1; i < argc; ++i) o.given.emplace_back(argv[i]);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    *text = app.help();
    return ParseResult::kText;
  } catch (const CLI::CallForVersion& e) {
    *text = std::string(e.what()) + "\n";
    return ParseResult::kText;
  } catch (const CLI::ParseError& e) {
    *text = OneLine(e.what());
    return ParseResult::kError;
  }

  const auto fail = [text](std::string message) {
    *text = std::move(message);
    return ParseResult::kError;
  };
  o.function = tov_functions::FindFunction(functionName.c_str());
  if (o.function == nullptr) {
    return fail("--function: unknown function " + Quoted(functionName) + " (one of " +
                FunctionNames() + ")");
  }
  if (const int position = ControlCharacterPosition(o.comment); position != 0) {
    return fail("--comment: control character at position " + std::to_string(position) +
                " (a comment is one line of text)");
  }
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"--trace", &o.traceFile},
        {"--report", &o.reportFile},
        {"--history", &o.historyFile}}) {
    if (app.count(name) > 0 && value->empty())
      return fail(std::string(name) + ": the file name is empty");
  }
  if (app.count("--expr") > 0 && o.expr.empty()) return fail("--expr: the formula is empty");
  if (app.count("--command") > 0 && o.command.empty())
    return fail("--command: the command is empty");
  if ((!o.expr.empty() || !o.command.empty()) && app.count("--function") > 0) {
    return fail("--function cannot be combined with --expr or --command");
  }

  o.arguments.clear();
  if (!argTexts.empty()) {
    o.named = true;
    for (std::size_t i = 0; i < argTexts.size(); ++i) {
      Argument argument;
      std::string error;
      if (!ParseArgOption(argTexts[i], static_cast<int>(i) + 1, &argument, &error))
        return fail(error);
      for (const Argument& earlier : o.arguments) {
        if (earlier.name == argument.name) {
          return fail("--arg " + Quoted(argTexts[i]) + ": the name " + Quoted(argument.name) +
                      " is taken");
        }
      }
      o.arguments.push_back(argument);
    }
    o.dimension = static_cast<int>(o.arguments.size());
  } else {
    o.lower = lowerOption->count() > 0 ? lower : o.function->lower;
    o.upper = upperOption->count() > 0 ? upper : o.function->upper;
    if (!(o.lower < o.upper) || !std::isfinite(o.upper - o.lower)) {
      char bounds[96];
      std::snprintf(bounds, sizeof bounds, "[%g, %g]", o.lower, o.upper);
      return fail(std::string("the box ") + bounds +
                  " is empty or too wide: --lower must be below --upper");
    }
    for (int i = 0; i < o.dimension; ++i) {
      o.arguments.push_back({"x" + std::to_string(i + 1), o.lower, o.upper});
    }
  }
  if (static_cast<long long>(o.points) * o.dimension > kMaxCoordinates) {
    return fail("--points times the number of arguments is above " +
                std::to_string(kMaxCoordinates));
  }
  if (o.plain) {
    o.polish = false;
    o.restarts = 0;
    o.searchTolerance = 0.0;
  }
  return ParseResult::kRun;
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
  s.checkpoint_file = o.checkpointFile;
  s.checkpoint_every_seconds = o.checkpointEvery;
  s.resume_file = o.resumeFile;
  return s;
}

}  // namespace tov_app
