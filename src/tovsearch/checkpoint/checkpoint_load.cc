// Loading a checkpoint: every line is checked, and the checksum, before anything of the
// searcher changes. The ranges are those of docs/checkpoint-format.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/checkpoint/checkpoint_reader.h"
#include "tovsearch/minimize.h"
#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/minimize/restarts.h"

namespace tov_detail {

bool CheckpointAccess::Write(const SearchState& state, CTovSearcher& s) {
  const int n = static_cast<int>(state.arguments.size());
  std::vector<CTovArg*> args;
  std::vector<CTovPoint*> points;
  const auto discard = [&] {
    for (CTovArg* a : args) delete a;
    for (CTovPoint* p : points) delete p;
    return false;
  };
  try {
    for (const auto& a : state.arguments) {
      CTovArg* arg = new CTovArg(a.min, a.max);
      args.push_back(arg);
      arg->m_cur = a.cur;
      arg->m_width = a.width;
      arg->m_minWidth = a.minWidth;
    }
    for (const auto& row : state.points) {
      CTovPoint* point = new CTovPoint(row.data() + 1, n, row[0]);
      points.push_back(point);
      if (point->m_count != n) return discard();
    }
  } catch (const std::bad_alloc&) {
    return discard();
  }
  CTovPoint center;
  if (!state.center.empty()) {
    center = CTovPoint(state.center.data() + 1, n, state.center[0]);
    if (center.m_count != n) return discard();
  }

  for (CTovArg* a : s.m_args) delete a;
  s.m_args.swap(args);
  s.DestroyPoints();
  s.m_points.swap(points);
  s.m_center = center;
  s.m_minFun = state.minFun;
  s.m_hasCenter = state.hasCenter;
  s.m_steps = state.steps;
  s.m_calls = state.calls;
  s.m_maxSteps = state.maxSteps;
  s.m_maxPoints = state.maxPoints;
  s.m_scenario = state.scenario;
  s.m_decrease = state.decrease;
  s.m_increase = state.increase;
  s.m_seed = state.seed;
  s.m_threads = state.threads;
  s.m_maxCalls = state.maxCalls;
  s.m_yieldMs = state.yieldMs;
  s.m_linePoints = state.linePoints;
  s.m_drawState = state.drawState;
  s.m_resume = true;
  return true;
}

void CheckpointAccess::SeedCentre(CTovSearcher& s, const std::vector<double>& x, double value) {
  s.m_center = CTovPoint(x.data(), static_cast<int>(x.size()), value);
  s.m_minFun = value;
  s.m_hasCenter = s.m_center.m_count == static_cast<int>(x.size());
}

}  // namespace tov_detail

namespace tov_detail {

namespace {

constexpr long long kMaxArguments = 10000000;
constexpr long long kMaxPoints = 10000000;
constexpr long long kMaxCached = 1000000000;
using tovsearch::kMaxRoundWidth;
constexpr char kMagic[] = "tovsearch-checkpoint ";
// How far a window may reach beyond its range, relative to the range's magnitude: the rounding
// of the searcher's own centre and width arithmetic, a few units in the last place.
constexpr double kWindowSlack = 8 * DBL_EPSILON;

using Arguments = std::vector<SearchState::Argument>;

// The format's version: 4, or 3 (every argument real, no cache) or 2 (the stall rule's memory
// as its last two values, no restart rule), which are read into the same state.
int ParseVersion(CheckpointReader& r) {
  const std::string_view first = r.Raw("tovsearch-checkpoint");
  const std::string_view magic(kMagic);
  if (first.substr(0, magic.size()) != magic) r.Fail("not a tovsearch checkpoint");
  const std::string_view version = first.substr(magic.size());
  if (version == "1") {
    r.Fail(
        "format version 1, written by an older tovsearch without a checksum or the run's "
        "options, is not read: start the run again");
  }
  if (version != "2" && version != "3" && version != "4") {
    r.Fail("format version '" + std::string(version.substr(0, 20)) +
           "' is not 4, 3 or 2, the ones this library reads" +
           (version == "5" ? " (a version 5 file is the state of an ask-and-tell run: "
                             "tovsearch::Optimizer loads it)"
                           : ""));
  }
  return version[0] - '0';
}

SearchState::Argument ParseArgument(CheckpointReader& r) {
  r.Line("arg");
  SearchState::Argument a{};
  a.min = r.Finite("lower bound");
  a.max = r.Finite("upper bound");
  if (!(a.min <= a.max) || !std::isfinite(a.max - a.min)) r.Fail("bounds out of order");
  a.cur = r.Within("window centre", a.min, a.max);
  a.width = r.Within("window width", 0.0, a.max - a.min);
  // The searcher keeps its window inside the range (up to its rounding): a window beyond it
  // would hand f points outside the box.
  const double half = a.width * 0.5;
  const double slack = kWindowSlack * std::max({std::fabs(a.min), std::fabs(a.max), a.width});
  if (a.cur - half < a.min - slack || a.cur + half > a.max + slack) {
    r.Fail("the window reaches outside the range");
  }
  a.minWidth = r.Finite("resolution");
  if (a.minWidth < 0.0) r.Fail("resolution below 0");
  r.Done();
  return a;
}

// N coordinates, each inside its argument's range, appended to `row`.
void ParseCoordinates(CheckpointReader& r, const Arguments& args, std::vector<double>& row) {
  for (const auto& a : args) row.push_back(r.Within("coordinate", a.min, a.max));
}

SearchState ParseSearch(CheckpointReader& r, int& version) {
  SearchState s;
  version = ParseVersion(r);
  r.Line("arguments");
  const long long n = r.Integer("the number of arguments", 1, kMaxArguments);
  r.Done();
  for (long long i = 0; i < n; ++i) s.arguments.push_back(ParseArgument(r));
  r.Line("points");
  const long long p = r.Integer("the number of points", 0, kMaxPoints);
  r.Done();
  for (long long i = 0; i < p; ++i) {
    r.Line("point");
    if (r.Left() != static_cast<std::size_t>(n + 1)) r.Fail("expected a value and coordinates");
    std::vector<double> row{r.Double("value")};
    ParseCoordinates(r, s.arguments, row);
    r.Done();
    s.points.push_back(std::move(row));
  }
  r.Line("center");
  const long long c = r.Integer("the centre's coordinates", 0, n);
  if (c != 0 && c != n) r.Fail("the centre has neither 0 nor every coordinate");
  if (c > 0) {
    s.center.push_back(r.Double("value"));
    ParseCoordinates(r, s.arguments, s.center);
  }
  r.Done();
  r.Line("best");
  s.minFun = r.Double("best value");
  s.hasCenter = r.Flag("the centre flag");
  if (s.hasCenter && c == 0) r.Fail("a best point is flagged but not given");
  r.Done();
  r.Line("counts");
  s.steps = static_cast<int>(r.Integer("steps", 0, INT_MAX));
  s.calls = static_cast<int>(r.Integer("evaluations", 0, INT_MAX));
  r.Done();
  r.Line("settings");
  s.maxSteps = static_cast<int>(r.Integer("step limit", 0, INT_MAX));
  s.maxPoints = static_cast<int>(r.Integer("points", 0, kMaxPoints));
  s.scenario = static_cast<int>(r.Integer("scenario", 0, 2));
  s.decrease = r.Positive("decrease");
  s.increase = r.Positive("increase");
  s.seed = r.Unsigned("seed");
  s.threads = static_cast<int>(r.Integer("threads", -1, INT_MAX));
  s.maxCalls = static_cast<int>(r.Integer("evaluation limit", 0, INT_MAX));
  s.yieldMs = static_cast<int>(r.Integer("pause", 0, INT_MAX));
  if (p != 0 && p != s.maxPoints) r.Fail("the points do not match the settings");
  r.Done();
  r.Line("generator");
  s.drawState = r.Unsigned("generator state");
  r.Done();
  if (r.Next("line-points")) {
    r.Line("line-points");
    s.linePoints = static_cast<int>(r.Integer("line points", 2, INT_MAX));
    r.Done();
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "run-problem" alone (no name) or "run-problem NAME", with %XX for the bytes the writer escapes.
std::string ParseProblem(CheckpointReader& r) {
  const std::string_view line = r.Raw("run-problem");
  const std::string_view key = "run-problem";
  if (line == key) return {};
  if (line.substr(0, key.size() + 1) != "run-problem " || line.size() == key.size() + 1) {
    r.Fail("expected 'run-problem'");
  }
  std::string out;
  for (std::size_t i = key.size() + 1; i < line.size(); ++i) {
    if (line[i] != '%') {
      out += line[i];
      continue;
    }
    const int high = i + 2 < line.size() ? HexDigit(line[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(line[i + 2]) : -1;
    if (low < 0) r.Fail("the problem's name has a '%' without two hex digits");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

void ParseOptions(CheckpointReader& r, RunState& run) {
  r.Line("run-options");
  run.seed = r.Unsigned("the run's seed");
  if (run.seed == 0) r.Fail("the run's seed is 0");
  run.points = static_cast<int>(r.Integer("points", 1, kMaxPoints));
  run.scenario = static_cast<int>(r.Integer("scenario", 0, 2));
  run.maxSteps = static_cast<int>(r.Integer("max_steps", 0, INT_MAX));
  run.maxEvaluations = r.Integer("max_evaluations", 0, LLONG_MAX);
  run.restarts = static_cast<int>(r.Integer("restarts", -1, INT_MAX));
  run.polish = r.Flag("polish");
  const std::string_view method = r.Word("polish method");
  if (method != "bobyqa" && method != "subplex")
    r.Fail("polish method is neither bobyqa nor subplex");
  run.subplex = method == "subplex";
  run.tolerance = r.Finite("search_tolerance");
  if (run.tolerance < 0.0) r.Fail("search_tolerance below 0");
  run.decrease = r.Positive("decrease");
  run.increase = r.Positive("increase");
  r.Done();
  if (r.Next("run-rounds")) {
    r.Line("run-rounds");
    run.polishLanes = static_cast<int>(r.Integer("polish_lanes", 0, kMaxRoundWidth));
    run.linePoints = static_cast<int>(r.Integer("line_points", 0, kMaxRoundWidth));
    if (run.polishLanes == 1 && run.linePoints == 1) r.Fail("run-rounds with both widths 1");
    r.Done();
  }
}

// The saved searcher must be the one the run's options make for its phase.
void CheckPhaseSearcher(CheckpointReader& r, const RunState& run, const SearchState& s) {
  if (s.scenario != run.scenario || s.maxPoints != PhasePoints(run.points, run.phase) ||
      s.seed != PhaseSeed(run.seed, run.phase) || s.decrease != run.decrease ||
      s.increase != run.increase || s.maxSteps > run.maxSteps || s.steps > s.maxSteps) {
    r.Fail("the search phase's settings are not those of the run's options");
  }
}

// The stall rule's memory of a version 2 file: the values of its last two steps, the last at
// index (seen - 1) mod 2. Its window was one step, so a phase it had not ended measures the
// next gain from the last value.
void ParseStallRuleOfVersion2(CheckpointReader& r, RunState& run) {
  double history[2];
  for (double& v : history) {
    v = r.Double("the stall rule's value");
    if (std::isnan(v)) r.Fail("the stall rule's value is not a number");
  }
  run.ruleSince = 0;
  run.ruleReference = run.ruleSeen > 0 ? history[(run.ruleSeen - 1) % 2] : 0.0;
}

void ParseStallRule(CheckpointReader& r, RunState& run, int version) {
  run.ruleSeen = static_cast<int>(r.Integer("the stall rule's steps", 0, INT_MAX));
  if (version == 2) {
    ParseStallRuleOfVersion2(r, run);
    return;
  }
  run.ruleSince = static_cast<int>(r.Integer("the stall rule's steps without a gain", 0, INT_MAX));
  run.ruleReference = r.Double("the stall rule's value");
  if (std::isnan(run.ruleReference)) r.Fail("the stall rule's value is not a number");
}

// Version 3 only: a version 2 run never restarted without a budget, so the rule had seen
// nothing that matters.
void ParseRestartRule(CheckpointReader& r, RunState& run) {
  r.Line("run-restarts");
  run.restartSince =
      static_cast<int>(r.Integer("the restart rule's phases without a gain", 0, INT_MAX));
  run.restartHas = r.Flag("the restart rule's flag");
  run.restartReference = r.Double("the restart rule's value");
  if (std::isnan(run.restartReference)) r.Fail("the restart rule's value is not a number");
  // Written since the rule counts evaluations; an older file's rule counts them from 0.
  if (r.Left() > 0) {
    run.restartGainAt = r.Integer("the restart rule's evaluations at its gain", 0, LLONG_MAX);
  }
  r.Done();
}

void ParsePhase(CheckpointReader& r, RunState& run, const SearchState& s, int version) {
  r.Line("run-phase");
  run.phase = static_cast<int>(r.Integer("phase", 0, RestartsAllowed(run.restarts)));
  run.stepsBefore = static_cast<int>(r.Integer("steps before the phase", 0, INT_MAX - s.steps));
  // The searcher counts the points it asked for; with kinds, cached ones cost no evaluation.
  run.evaluations = r.Integer("evaluations", run.kinds.empty() ? s.calls : 0,
                              run.maxEvaluations > 0 ? run.maxEvaluations : LLONG_MAX);
  ParseStallRule(r, run, version);
  r.Done();
  if (version >= 3) ParseRestartRule(r, run);
}

// Version 4: each argument's kind (a file of version 3 has every argument real, the
// searcher's own).
void ParseKinds(CheckpointReader& r, RunState& run, const SearchState& s) {
  r.Line("run-kinds");
  if (r.Left() > static_cast<std::size_t>(kMaxArguments)) r.Fail("too many arguments");
  std::size_t fixed = 0;
  while (r.Left() > 0) {
    const std::string_view word = r.Word("an argument's kind");
    int kind = -1;
    for (int k = 0; k <= static_cast<int>(ArgumentKind::kFixed); ++k) {
      if (word == KindWord(static_cast<ArgumentKind>(k))) kind = k;
    }
    if (kind < 0) r.Fail("an argument's kind is none of real, int, log, int,log, fixed");
    if (kind == static_cast<int>(ArgumentKind::kFixed)) ++fixed;
    run.kinds.push_back(kind);
  }
  if (run.kinds.size() < s.arguments.size() + fixed) {
    r.Fail("fewer kinds than arguments searched");
  }
}

// The caller's coordinates of a point: the searcher's (inside its box), or with kinds one per
// argument, finite (the resume checks them against its bounds).
void ParsePoint(CheckpointReader& r, const RunState& run, const Arguments& args,
                std::vector<double>& x) {
  if (run.kinds.empty()) {
    ParseCoordinates(r, args, x);
    return;
  }
  for (std::size_t i = 0; i < run.kinds.size(); ++i) x.push_back(r.Finite("coordinate"));
}

// "KEY 0" or "KEY 1 VALUE X1 ... XN", the value a number and the point inside the box.
void ParseRunPoint(CheckpointReader& r, const char* key, const RunState& run, const Arguments& args,
                   bool& has, double& value, std::vector<double>& x) {
  r.Line(key);
  has = r.Flag("the point flag");
  if (has) {
    value = r.Double("value");
    if (std::isnan(value)) r.Fail("the value is not a number");
    ParsePoint(r, run, args, x);
  }
  r.Done();
}

// Version 4: the points an all-integer run has evaluated.
void ParseCache(CheckpointReader& r, RunState& run, const Arguments& args) {
  r.Line("run-cache");
  const long long count = r.Integer("the points cached", 0, std::min(kMaxCached, run.evaluations));
  r.Done();
  if (count > 0 && run.kinds.empty()) r.Fail("cached points in a run without integer arguments");
  for (long long i = 0; i < count; ++i) {
    r.Line("cached");
    std::vector<double> row{r.Double("value")};
    ParsePoint(r, run, args, row);
    r.Done();
    run.cache.push_back(std::move(row));
  }
}

RunState ParseRun(CheckpointReader& r, const SearchState& s, int version) {
  RunState run;
  run.problem = ParseProblem(r);
  ParseOptions(r, run);
  if (version >= 4) ParseKinds(r, run, s);
  ParsePhase(r, run, s, version);
  ParseRunPoint(r, "run-best", run, s.arguments, run.hasBest, run.bestValue, run.bestX);
  ParseRunPoint(r, "run-kept", run, s.arguments, run.hasKept, run.keptValue, run.keptX);
  if (run.hasKept && !(run.hasBest && run.bestValue <= run.keptValue)) {
    r.Fail("the kept point is better than the best point evaluated");
  }
  if (version >= 4) ParseCache(r, run, s.arguments);
  if (r.Next("run-finished")) {
    r.Line("run-finished");
    run.finished = true;
    run.steps = static_cast<int>(r.Integer("steps", 0, INT_MAX));
    const long long converged = r.Integer("how the run converged", 0, version == 2 ? 4 : 7);
    run.converged = converged != 0;
    run.convergedBy = run.converged ? static_cast<int>(converged - 1) : 0;
    run.stepLimit = r.Flag("the step limit flag");
    if (run.converged && run.stepLimit) r.Fail("a run ended both converged and at its step limit");
    r.Done();
  }
  // A run that ended in a strategy phase keeps the searcher of the search phase before it; a
  // finished run's searcher is never run again.
  if (!run.finished) CheckPhaseSearcher(r, run, s);
  return run;
}

// The whole file; anything but a regular file (a FIFO would block, a device never end) is
// refused.
std::string ReadAll(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("checkpoint '" + file + "': cannot open it: " + std::strerror(errno));
  }
  std::string text;
  struct stat st {};
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (regular) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        const int code = errno;
        close(fd);
        throw std::runtime_error("checkpoint '" + file +
                                 "': cannot read it: " + std::strerror(code));
      }
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!regular) throw std::runtime_error("checkpoint '" + file + "': not a regular file");
  return text;
}

}  // namespace

void ParseRunIdentity(CheckpointReader& r, RunState& run) {
  run.problem = ParseProblem(r);
  ParseOptions(r, run);
}

std::string ReadCheckpointFile(const std::string& file) { return ReadAll(file); }

void LoadState(CTovSearcher& searcher, const std::string& file, RunState* run) {
  CheckpointReader r(ReadAll(file), file);
  int version = 0;
  const SearchState state = ParseSearch(r, version);
  RunState record;
  if (run != nullptr) {
    if (r.Next("end")) {
      r.Raw("end");
      r.Fail("a searcher's checkpoint, without the record of a Minimize run");
    }
    record = ParseRun(r, state, version);
  } else if (r.Next("run-problem")) {
    r.Raw("end");
    r.Fail("the checkpoint of a Minimize run: resume it with Options::resume_file");
  }
  r.Line("end");
  r.Done();
  r.Checksum();
  if (!CheckpointAccess::Write(state, searcher)) {
    throw std::runtime_error("checkpoint '" + file + "': out of memory");
  }
  if (run != nullptr) *run = std::move(record);
}

}  // namespace tov_detail

void tovsearch::LoadCheckpoint(CTovSearcher& searcher, const std::string& file) {
  tov_detail::LoadState(searcher, file, nullptr);
}
