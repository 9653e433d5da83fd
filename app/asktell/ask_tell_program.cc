#include "app/asktell/ask_tell_program.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/asktell/state_lock.h"
#include "app/asktell/told_values.h"
#include "app/cli/exit_status.h"
#include "app/cli/options.h"
#include "app/output/run_outcome.h"
#include "tovsearch/optimizer.h"

namespace tov_app {

namespace {

// A one-line refusal of the command, with the status to end with.
struct Refusal {
  std::string text;
  int status;
};

[[noreturn]] void Refuse(const std::string& text, int status = kExitUsage) {
  throw Refusal{text, status};
}

// The command's own words; the others are the problem's and the search's options.
struct Command {
  std::string name;
  std::string state;
  std::string values;  // tell: empty for standard input
  bool json = false;
  std::vector<std::string> words;
};

Command ParseCommand(int argc, char** argv) {
  Command c;
  c.name = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    const auto value = [&](const std::string& option, std::string& into) {
      if (word == option) {
        if (i + 1 >= argc) Refuse(option + " needs a file name");
        into = argv[++i];
        return true;
      }
      if (word.rfind(option + "=", 0) == 0) {
        into = word.substr(option.size() + 1);
        return true;
      }
      return false;
    };
    if (value("--state", c.state) || (c.name == "tell" && value("--values", c.values))) continue;
    if (word == "--json") c.json = true;
    if (c.name == "ask") {
      c.words.push_back(word);
    } else if (word != "--json") {
      Refuse("'" + word + "' is not an option of " + c.name +
             (c.name == "tell" ? " (--state FILE, --values FILE)" : " (--state FILE, --json)"));
    }
  }
  if (c.state.empty()) Refuse("--state FILE is needed");
  return c;
}

bool Exists(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0;
}

// The program's options from words, as for a run.
Options ParseWords(const std::vector<std::string>& words) {
  std::vector<std::string> storage{"tovsearch"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  Options o;
  std::string text;
  switch (ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &text)) {
    case ParseResult::kText:
      Refuse("--help and --version are options of the program itself");
    case ParseResult::kError:
      Refuse(text);
    case ParseResult::kRun:
      break;
  }
  return o;
}

// Options that need the program to run the objective itself, or its clock.
void RefuseRunOnlyOptions(const Options& o) {
  const std::pair<bool, const char*> refused[] = {
      {o.timeLimit > 0.0, "--time-limit"}, {!o.checkpointFile.empty(), "--checkpoint"},
      {!o.resumeFile.empty(), "--resume"}, {!o.traceFile.empty(), "--trace"},
      {!o.reportFile.empty(), "--report"}, {!o.historyFile.empty(), "--history"}};
  for (const auto& [given, name] : refused) {
    if (given) {
      Refuse(std::string(name) +
             " is for a run the program evaluates itself, not for ask and tell");
    }
  }
}

// What the program keeps in the state, as its problem_id: the problem and the first ask's
// words, from which every later call has its options.
std::string ProgramRecord(const Options& o, const std::vector<std::string>& words) {
  return nlohmann::json{{"problem", ProblemId(o)}, {"argv", words}}.dump();
}

std::vector<std::string> SavedWords(const tovsearch::Optimizer& opt, const std::string& state) {
  const nlohmann::json j = nlohmann::json::parse(opt.options().problem_id, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("argv") || !j["argv"].is_array()) {
    Refuse("state '" + state + "' was not made by tovsearch ask", kExitFailure);
  }
  return j["argv"].get<std::vector<std::string>>();
}

std::string Box(const Options& o) {
  std::string text;
  for (const Argument& a : o.arguments) {
    char bound[96];
    std::snprintf(bound, sizeof bound, "%.17g:%.17g", a.lower, a.upper);
    text += (text.empty() ? "" : ",") + a.name + "=" + bound;
  }
  return text;
}

// Later asks may repeat the options; any that differ from the saved ones are refused.
void CheckSameOptions(const Options& saved, const Options& given, unsigned seed,
                      const std::string& state) {
  const auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  struct Field {
    const char* name;
    std::string saved, given;
  };
  const Field fields[] = {
      {"the problem", ProblemId(saved), ProblemId(given)},
      {"the arguments", Box(saved), Box(given)},
      {"--scenario", std::to_string(saved.scenario), std::to_string(given.scenario)},
      {"--points", std::to_string(saved.points), std::to_string(given.points)},
      {"--steps", std::to_string(saved.steps), std::to_string(given.steps)},
      {"--max-evals", std::to_string(saved.maxEvals), std::to_string(given.maxEvals)},
      {"--restarts", std::to_string(saved.restarts), std::to_string(given.restarts)},
      {"the polish", saved.polish ? "on" : "off", given.polish ? "on" : "off"},
      {"--search-tolerance", number(saved.searchTolerance), number(given.searchTolerance)},
      {"--seed", std::to_string(seed), std::to_string(given.seed == 0 ? seed : given.seed)},
  };
  for (const Field& f : fields) {
    if (f.saved != f.given) {
      Refuse("state '" + state + "' was made with " + f.name + " " + f.saved + ", not " + f.given +
             ": give no options to go on with the saved ones");
    }
  }
}

tovsearch::Optimizer LoadState(const std::string& state) {
  if (!Exists(state)) Refuse("no state '" + state + "': tovsearch ask makes it", kExitFailure);
  try {
    return tovsearch::Optimizer::Load(state);
  } catch (const std::exception& e) {
    Refuse(e.what(), kExitFailure);
  }
}

void PrintPoints(const std::vector<tovsearch::AskedPoint>& points, const Options& o, bool json) {
  for (const tovsearch::AskedPoint& p : points) {
    if (json) {
      nlohmann::json point = nlohmann::json::object();
      for (std::size_t i = 0; i < p.x.size(); ++i) point[o.arguments[i].name] = p.x[i];
      std::fputs(
          (nlohmann::json{{"index", p.index}, {"x", p.x}, {"point", point}}.dump() + "\n").c_str(),
          stdout);
      continue;
    }
    std::printf("%lld", p.index);
    for (const double v : p.x) std::printf(" %.17g", v);
    std::printf("\n");
  }
}

void SaveState(const tovsearch::Optimizer& opt, const std::string& state) {
  try {
    opt.Save(state);
  } catch (const std::exception& e) {
    Refuse(e.what(), kExitFailure);
  }
}

int Ask(const Command& c) {
  const StateLock lock(c.state);
  std::optional<tovsearch::Optimizer> opt;
  Options o;
  if (Exists(c.state)) {
    opt.emplace(LoadState(c.state));
    o = ParseWords(SavedWords(*opt, c.state));
    const bool onlyOutput = c.words.empty() || (c.words.size() == 1 && c.words[0] == "--json");
    if (!onlyOutput) CheckSameOptions(o, ParseWords(c.words), opt->options().seed, c.state);
  } else {
    o = ParseWords(c.words);
    RefuseRunOnlyOptions(o);
    const std::vector<tovsearch::Bound> bounds = Bounds(o.arguments);
    tovsearch::Options search = SearchOptions(o);
    search.problem_id = ProgramRecord(o, c.words);
    opt.emplace(bounds, search);
  }
  const std::vector<tovsearch::AskedPoint> points = opt->Ask();
  SaveState(*opt, c.state);
  PrintPoints(points, o, c.json);
  return kExitOk;
}

int Tell(const Command& c) {
  std::vector<ToldValue> told;
  try {
    if (c.values.empty()) {
      told = ReadToldValues(stdin, "standard input");
    } else {
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(c.values.c_str(), "re"),
                                                         &std::fclose);
      if (!in) Refuse("cannot open '" + c.values + "': " + std::strerror(errno), kExitFailure);
      told = ReadToldValues(in.get(), "'" + c.values + "'");
    }
  } catch (const std::runtime_error& e) {
    Refuse(e.what());
  }
  const std::string source = c.values.empty() ? "standard input" : "'" + c.values + "'";
  const StateLock lock(c.state);
  tovsearch::Optimizer opt = LoadState(c.state);
  for (const ToldValue& t : told) {
    try {
      opt.Tell(t.index, t.value);
    } catch (const std::invalid_argument& e) {
      std::string why = e.what();
      why = why.substr(why.find(": ") + 2);  // without the library's prefix
      Refuse(source + " line " + std::to_string(t.line) + ": " + why +
             "; nothing was told (the state is as it was)");
    }
  }
  SaveState(opt, c.state);
  return kExitOk;
}

int Status(const Command& c) {
  const StateLock lock(c.state);
  const tovsearch::Optimizer opt = LoadState(c.state);
  const Options o = ParseWords(SavedWords(opt, c.state));
  RunOutcome outcome;
  outcome.result = opt.result();
  outcome.end = outcome.result.end_state;
  outcome.failedEvaluations = opt.failures();
  outcome.seconds = 0.0;
  errno = 0;
  if (c.json) {
    std::fputs(JsonSummary(o, outcome).c_str(), stdout);
  } else {
    PrintSummary(stdout, o, outcome);
    if (!opt.Done()) {
      std::printf("running      %zu points asked and not told\n", opt.Pending().size());
    }
  }
  return opt.Done() ? ExitStatus(outcome.end) : kExitOk;
}

}  // namespace

bool IsAskTellCommand(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string word = argv[1];
  return word == "ask" || word == "tell" || word == "status";
}

int RunAskTell(int argc, char** argv) {
  const std::string name = argv[1];
  try {
    const Command c = ParseCommand(argc, argv);
    const int status = c.name == "ask" ? Ask(c) : c.name == "tell" ? Tell(c) : Status(c);
    if (std::fflush(stdout) != 0 && errno != EPIPE) {
      std::fprintf(stderr, "tovsearch %s: cannot write standard output: %s\n", name.c_str(),
                   std::strerror(errno));
      return kExitFailure;
    }
    return status;
  } catch (const Refusal& r) {
    std::fprintf(stderr, "tovsearch %s: %s\n", name.c_str(), r.text.c_str());
    return r.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovsearch %s: %s\n", name.c_str(), e.what());
    return kExitFailure;
  }
}

}  // namespace tov_app
