// Saving a checkpoint: the searcher's state as text, written atomically.
#include <charconv>
#include <stdexcept>

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/checkpoint/checkpoint_access.h"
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
  state.drawState = s.m_drawState;
  return state;
}

}  // namespace tov_detail

namespace tovsearch {

// Numbers in their shortest exact form, whatever the locale: they read back bit for bit.
template <typename T>
static void Put(std::string& out, T value) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out += ' ';
  out.append(text, end);
}

void SaveCheckpoint(const CTovSearcher& searcher, const std::string& file) {
  tov_detail::SaveState(searcher, file, {});
}

}  // namespace tovsearch

namespace tov_detail {

using tovsearch::Put;

void SaveState(const CTovSearcher& searcher, const std::string& file,
               const std::vector<std::string>& extra) {
  const tov_detail::SearchState s = tov_detail::CheckpointAccess::Read(searcher);
  std::string out = "tovsearch-checkpoint 1\narguments";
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
  for (const std::string& line : extra) out += line + '\n';
  out += "end\n";
  std::string error;
  if (!tov_platform::ReplaceFile(file, out, &error)) {
    throw std::runtime_error("checkpoint: " + error);
  }
}

}  // namespace tov_detail
