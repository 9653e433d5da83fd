#include "tovsearch/asktell/ask_tell_state.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/checkpoint/checkpoint_reader.h"
#include "tovsearch/checkpoint/checksum.h"
#include "tovsearch/log/number_text.h"
#include "tovsearch/minimize/run_checkpoint.h"

namespace tov_detail {

namespace {

constexpr const char* kFirstLine = "tovsearch-checkpoint 5";
constexpr long long kMaxArguments = 10000000;

tovsearch::Options OptionsOf(const RunState& r) {
  tovsearch::Options o;
  o.problem_id = r.problem;
  o.seed = r.seed;
  o.points = r.points;
  o.scenario = r.scenario;
  o.max_steps = r.maxSteps;
  o.max_evaluations = r.maxEvaluations;
  o.restarts = r.restarts;
  o.polish = r.polish;
  o.polish_method = r.subplex ? tovsearch::PolishMethod::Subplex : tovsearch::PolishMethod::Bobyqa;
  o.search_tolerance = r.tolerance;
  o.decrease = r.decrease;
  o.increase = r.increase;
  return o;
}

void ParseFirstLine(CheckpointReader& r) {
  const std::string_view first = r.Raw("tovsearch-checkpoint 5");
  if (first == kFirstLine) return;
  if (first.substr(0, 21) == "tovsearch-checkpoint ") {
    r.Fail("a search's checkpoint, not the state of an ask-and-tell run");
  }
  r.Fail("not a tovsearch ask-and-tell state");
}

std::vector<tovsearch::Bound> ParseBounds(CheckpointReader& r) {
  r.Line("ask-bounds");
  const long long n = r.Integer("the number of arguments", 1, kMaxArguments);
  r.Done();
  std::vector<tovsearch::Bound> bounds;
  for (long long i = 0; i < n; ++i) {
    r.Line("bound");
    const double lower = r.Finite("lower bound");
    const double upper = r.Finite("upper bound");
    if (!(lower <= upper)) r.Fail("lower bound above upper bound");
    tovsearch::Bound bound{lower, upper};
    while (r.Left() > 0) {
      const std::string_view kind = r.Word("an argument's kind");
      if (kind == "int" && !bound.integer) {
        bound.integer = true;
      } else if (kind == "log" && !bound.log_scale) {
        bound.log_scale = true;
      } else {
        r.Fail("an argument's kind is neither int nor log");
      }
    }
    bounds.push_back(bound);
  }
  return bounds;
}

std::vector<double> ParsePoint(CheckpointReader& r, std::size_t n) {
  if (r.Left() != n) r.Fail("need " + std::to_string(n) + " coordinates");
  std::vector<double> x;
  for (std::size_t i = 0; i < n; ++i) x.push_back(r.Finite("coordinate"));
  r.Done();
  return x;
}

// The warm start: points evaluated first, and points with known values.
void ParseWarmStart(CheckpointReader& r, std::size_t n, tovsearch::Options& o) {
  r.Line("ask-x0");
  const long long count = r.Integer("x0 points", 0, LLONG_MAX);
  r.Done();
  for (long long k = 0; k < count; ++k) {
    r.Line("x0");
    o.x0.push_back(ParsePoint(r, n));
  }
  r.Line("ask-evaluated");
  const long long known = r.Integer("evaluated points", 0, LLONG_MAX);
  r.Done();
  for (long long k = 0; k < known; ++k) {
    r.Line("evaluated");
    const double value = r.Double("value");
    o.evaluated.push_back({ParsePoint(r, n), value});
  }
}

std::vector<AskTellRun::Told> ParseTold(CheckpointReader& r, long long& asked) {
  r.Line("ask-told");
  asked = r.Integer("points asked", 0, LLONG_MAX);
  const long long count = r.Integer("answers", 0, asked);
  r.Done();
  std::vector<AskTellRun::Told> told;
  for (long long i = 0; i < count; ++i) {
    r.Line("told");
    const long long low = told.empty() ? 0 : told.back().index + 1;
    const long long index = r.Integer("index (ascending, below the points asked)", low, asked - 1);
    told.push_back({index, r.Double("value")});
    r.Done();
  }
  return told;
}

std::uint64_t ParsePointsHash(CheckpointReader& r) {
  r.Line("ask-points");
  const std::string_view word = r.Word("the points' hash");
  std::uint64_t hash = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), hash, 16);
  if (word.size() != 16 || error != std::errc() || end != word.data() + word.size()) {
    r.Fail("the points' hash is not 16 hex digits");
  }
  r.Done();
  return hash;
}

}  // namespace

std::string AskTellStateText(const AskTellRun& run) {
  std::string out = std::string(kFirstLine) + "\nask-tell\n";
  out += RunIdentityText(RunIdentity(run.options(), run.options().seed));
  out += "ask-bounds " + std::to_string(run.bounds().size()) + '\n';
  for (const tovsearch::Bound& b : run.bounds()) {
    out += "bound " + ShortestText(b.lower) + ' ' + ShortestText(b.upper);
    if (b.integer) out += " int";
    if (b.log_scale) out += " log";
    out += '\n';
  }
  const std::vector<std::vector<double>>& x0 = run.options().x0;
  out += "ask-x0 " + std::to_string(x0.size()) + '\n';
  for (const std::vector<double>& x : x0) {
    out += "x0";
    for (const double v : x) out += ' ' + ShortestText(v);
    out += '\n';
  }
  const std::vector<tovsearch::EvaluatedPoint>& evaluated = run.options().evaluated;
  out += "ask-evaluated " + std::to_string(evaluated.size()) + '\n';
  for (const tovsearch::EvaluatedPoint& p : evaluated) {
    out += "evaluated " + ShortestText(p.value);
    for (const double v : p.x) out += ' ' + ShortestText(v);
    out += '\n';
  }
  const std::vector<AskTellRun::Told> told = run.told();
  out += "ask-told " + std::to_string(run.asked()) + ' ' + std::to_string(told.size()) + '\n';
  for (const AskTellRun::Told& t : told) {
    out += "told " + std::to_string(t.index) + ' ' + ShortestText(t.value) + '\n';
  }
  char hash[40];
  std::snprintf(hash, sizeof hash, "ask-points %016llx\n",
                static_cast<unsigned long long>(run.points_hash()));
  out += hash;
  out += "end\n";
  out += ChecksumLine(out);
  return out;
}

void SaveAskTellState(const AskTellRun& run, const std::string& file) {
  std::string error;
  if (WriteCheckpoint(file, AskTellStateText(run), &error) != 0) {
    throw std::runtime_error("tovsearch::Optimizer: cannot save the state: " + error);
  }
}

std::unique_ptr<AskTellRun> LoadAskTellState(const std::string& file) {
  CheckpointReader r(ReadCheckpointFile(file), file);
  ParseFirstLine(r);
  r.Line("ask-tell");
  r.Done();
  RunState identity;
  ParseRunIdentity(r, identity);
  const std::vector<tovsearch::Bound> bounds = ParseBounds(r);
  tovsearch::Options options = OptionsOf(identity);
  ParseWarmStart(r, bounds.size(), options);
  long long asked = 0;
  const std::vector<AskTellRun::Told> told = ParseTold(r, asked);
  const std::uint64_t pointsHash = ParsePointsHash(r);
  r.Line("end");
  r.Done();
  r.Checksum();
  return std::make_unique<AskTellRun>(bounds, options, told, asked, pointsHash, file);
}

}  // namespace tov_detail
