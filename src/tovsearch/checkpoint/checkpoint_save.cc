// Saving a checkpoint: the searcher's state, and a Minimize run's record, as text with its
// checksum, written atomically.
#include <charconv>
#include <stdexcept>

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/checkpoint/checksum.h"
#include "tovsearch/log/number_text.h"
#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/platform/atomic_file.h"

namespace tov_detail {

SearchState CheckpointAccess::Read(const CTovSearcher& s) {
  SearchState state;
  for (const CTovArg* a : s.m_args) {
    state.arguments.push_back({a->m_min, a->m_max, a->m_cur, a->m_width, a->m_minWidth});
  }
  for (const CTovPoint* p : s.m_points) {
    std::vector<double> row{p->m_value};
    row.insert(row.end(), p->m_args, p->m_args + p->m_count);
    state.points.push_back(std::move(row));
  }
  if (s.m_center.m_count > 0) {
    state.center.push_back(s.m_center.m_value);
    state.center.insert(state.center.end(), s.m_center.m_args,
                        s.m_center.m_args + s.m_center.m_count);
  }
  state.minFun = s.m_minFun;
  state.hasCenter = s.m_hasCenter;
  state.steps = s.m_steps;
  state.calls = s.m_calls;
  state.maxSteps = s.m_maxSteps;
  state.maxPoints = s.m_maxPoints;
  state.scenario = s.m_scenario;
  state.decrease = s.m_decrease;
  state.increase = s.m_increase;
  state.seed = s.m_seed;
  state.threads = s.m_threads;
  state.maxCalls = s.m_maxCalls;
  state.yieldMs = s.m_yieldMs;
  state.linePoints = s.m_linePoints;
  state.drawState = s.m_drawState;
  return state;
}

namespace {

// Numbers in their shortest exact form, whatever the locale: they read back bit for bit.
void Put(std::string& out, double value) {
  out += ' ';
  out += ShortestText(value);
}

template <typename T>
requires std::is_integral_v<T>
void Put(std::string& out, T value) {
  out += ' ';
  out += std::to_string(value);
}

// The problem's name on one line: '%', control bytes and bytes beyond ASCII as %XX.
std::string Encoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7f || b == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string RunIdentityText(const RunState& r) {
  std::string out = "run-problem";
  if (!r.problem.empty()) {
    out += ' ';
    out += Encoded(r.problem);
  }
  out += "\nrun-options";
  Put(out, r.seed);
  Put(out, r.points);
  Put(out, r.scenario);
  Put(out, r.maxSteps);
  Put(out, r.maxEvaluations);
  Put(out, r.restarts);
  Put(out, r.polish ? 1 : 0);
  out += r.subplex ? " subplex" : " bobyqa";
  Put(out, r.tolerance);
  Put(out, r.decrease);
  Put(out, r.increase);
  out += '\n';
  // Only when a width is not 1, so that a run at the widths of earlier versions writes the
  // file they read.
  if (r.polishLanes != 1 || r.linePoints != 1) {
    out += "run-rounds";
    Put(out, r.polishLanes);
    Put(out, r.linePoints);
    out += '\n';
  }
  return out;
}

namespace {

// "NAME HAS [VALUE X1 ... XN]".
void PutPoint(std::string& out, const char* name, bool has, double value,
              const std::vector<double>& x) {
  out += name;
  Put(out, has ? 1 : 0);
  if (has) {
    Put(out, value);
    for (const double v : x) Put(out, v);
  }
  out += '\n';
}

void PutSearch(std::string& out, const SearchState& s) {
  out += "arguments";
  Put(out, s.arguments.size());
  out += '\n';
  for (const auto& a : s.arguments) {
    out += "arg";
    for (const double v : {a.min, a.max, a.cur, a.width, a.minWidth}) Put(out, v);
    out += '\n';
  }
  out += "points";
  Put(out, s.points.size());
  out += '\n';
  for (const auto& row : s.points) {
    out += "point";
    for (const double v : row) Put(out, v);
    out += '\n';
  }
  out += "center";
  Put(out, s.center.empty() ? 0 : s.center.size() - 1);
  for (const double v : s.center) Put(out, v);
  out += "\nbest";
  Put(out, s.minFun);
  Put(out, s.hasCenter ? 1 : 0);
  out += "\ncounts";
  Put(out, s.steps);
  Put(out, s.calls);
  out += "\nsettings";
  Put(out, s.maxSteps);
  Put(out, s.maxPoints);
  Put(out, s.scenario);
  Put(out, s.decrease);
  Put(out, s.increase);
  Put(out, s.seed);
  Put(out, s.threads);
  Put(out, s.maxCalls);
  Put(out, s.yieldMs);
  out += "\ngenerator";
  Put(out, s.drawState);
  out += '\n';
  // Only for a line search in rounds, so that a searcher with Brent's writes what earlier
  // versions read.
  if (s.linePoints > 1) {
    out += "line-points";
    Put(out, s.linePoints);
    out += '\n';
  }
}

void PutRun(std::string& out, const RunState& r) {
  out += RunIdentityText(r);
  if (!r.kinds.empty()) {
    out += "run-kinds";
    for (const int kind : r.kinds) {
      out += ' ';
      out += KindWord(static_cast<ArgumentKind>(kind));
    }
    out += '\n';
  }
  out += "run-phase";
  Put(out, r.phase);
  Put(out, r.stepsBefore);
  Put(out, r.evaluations);
  Put(out, r.ruleSeen);
  Put(out, r.ruleSince);
  Put(out, r.ruleReference);
  out += "\nrun-restarts";
  Put(out, r.restartSince);
  Put(out, r.restartHas ? 1 : 0);
  Put(out, r.restartReference);
  Put(out, r.restartGainAt);
  out += '\n';
  PutPoint(out, "run-best", r.hasBest, r.bestValue, r.bestX);
  PutPoint(out, "run-kept", r.hasKept, r.keptValue, r.keptX);
  if (!r.kinds.empty()) {
    out += "run-cache";
    Put(out, r.cache.size());
    out += '\n';
    for (const auto& row : r.cache) {
      out += "cached";
      for (const double v : row) Put(out, v);
      out += '\n';
    }
  }
  if (r.finished) {
    out += "run-finished";
    Put(out, r.steps);
    Put(out, r.converged ? 1 + r.convergedBy : 0);
    Put(out, r.stepLimit ? 1 : 0);
    out += '\n';
  }
}

}  // namespace

std::string CheckpointText(const SearchState& state, const RunState* run) {
  // Version 4 adds the arguments' kinds and the cache; a run without kinds is a version 3 file.
  const bool kinds = run != nullptr && !run->kinds.empty();
  std::string out = kinds ? "tovsearch-checkpoint 4\n" : "tovsearch-checkpoint 3\n";
  PutSearch(out, state);
  if (run != nullptr) PutRun(out, *run);
  out += "end\n";
  out += ChecksumLine(out);
  return out;
}

int WriteCheckpoint(const std::string& file, const std::string& text, std::string* error) {
  return tov_platform::ReplaceFile(file, text, error);
}

}  // namespace tov_detail

namespace tovsearch {

void SaveCheckpoint(const CTovSearcher& searcher, const std::string& file) {
  const std::string text =
      tov_detail::CheckpointText(tov_detail::CheckpointAccess::Read(searcher), nullptr);
  std::string error;
  if (tov_detail::WriteCheckpoint(file, text, &error) != 0) {
    throw std::runtime_error("checkpoint: " + error);
  }
}

}  // namespace tovsearch
