#include "app/output/progress.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace tov_app {

namespace {

constexpr double kBarInterval = 0.05;  // seconds between redraws of the bar
constexpr double kLineInterval = 1.0;  // longest time between two plain lines
constexpr double kRateAfter = 0.1;     // seconds before a rate means anything
constexpr int kMaxBar = 40;

// What the share done counts toward.
enum class Goal { kSteps, kLimits, kNone };

Goal GoalOf(const ProgressState& state) {
  if (state.maxEvals > 0 || state.timeLimit > 0.0) return Goal::kLimits;
  return state.stepLimitEnds ? Goal::kSteps : Goal::kNone;
}

// The share done, 0 to 1: of the budget or the time limit, whichever is nearer its end.
double Share(const ProgressState& state) {
  switch (GoalOf(state)) {
    case Goal::kSteps:
      return state.maxSteps <= 0 ? 1.0 : static_cast<double>(state.steps) / state.maxSteps;
    case Goal::kLimits: {
      double share = 0.0;
      if (state.maxEvals > 0) share = static_cast<double>(state.calls) / state.maxEvals;
      if (state.timeLimit > 0.0) share = std::max(share, state.seconds / state.timeLimit);
      return std::min(share, 1.0);
    }
    case Goal::kNone:
      break;
  }
  return 0.0;
}

// Parts of `whole` done; a run without steps is complete at once.
int Done(const ProgressState& state, int whole) {
  if (GoalOf(state) == Goal::kSteps) {
    if (state.maxSteps <= 0) return whole;
    return static_cast<int>(static_cast<long long>(state.steps) * whole / state.maxSteps);
  }
  return static_cast<int>(Share(state) * whole);
}

std::string BestText(const ProgressState& state) {
  if (!state.hasBest) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", state.best);
  return text;
}

// Evaluations a second; empty before the rate means anything.
std::string RateText(const ProgressState& state) {
  if (state.seconds < kRateAfter) return "";
  const double rate = static_cast<double>(state.calls) / state.seconds;
  char text[32];
  if (rate < 1e4) {
    std::snprintf(text, sizeof text, "%.3g/s", rate);
  } else if (rate < 1e7) {
    std::snprintf(text, sizeof text, "%.0fk/s", rate / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0fM/s", rate / 1e6);
  }
  return text;
}

// The time to the nearer limit, at the rate so far for the budget; empty when unknown.
std::string TimeLeftText(const ProgressState& state) {
  double left = HUGE_VAL;
  if (state.timeLimit > 0.0) left = std::max(state.timeLimit - state.seconds, 0.0);
  if (state.maxEvals > 0 && state.calls > 0 && state.seconds >= kRateAfter) {
    const double rate = static_cast<double>(state.calls) / state.seconds;
    left = std::min(left, std::max(static_cast<double>(state.maxEvals - state.calls), 0.0) / rate);
  }
  if (!std::isfinite(left)) return "";
  char text[32];
  if (left < 100.0) {
    std::snprintf(text, sizeof text, "%.0f s left", left);
  } else if (left < 6000.0) {
    std::snprintf(text, sizeof text, "%.0f min left", left / 60.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f h left", left / 3600.0);
  }
  return text;
}

// The fields between the percent and the best value, each after two spaces.
std::string Counts(const ProgressState& state) {
  char field[64];
  if (GoalOf(state) == Goal::kSteps) {
    std::snprintf(field, sizeof field, "  step %d/%d", state.steps, state.maxSteps);
    return field;
  }
  std::string text;
  if (GoalOf(state) == Goal::kNone) text = "  step " + std::to_string(state.steps);
  if (state.maxEvals > 0) {
    std::snprintf(field, sizeof field, "  eval %lld/%lld", state.calls, state.maxEvals);
  } else {
    std::snprintf(field, sizeof field, "  eval %lld", state.calls);
  }
  text += field;
  for (const std::string& more : {RateText(state), TimeLeftText(state)}) {
    if (!more.empty()) text += "  " + more;
  }
  return text;
}

}  // namespace

std::string FormatBar(const ProgressState& state, int width) {
  // A line as wide as the terminal would wrap, and the next redraw would start below it.
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  const bool share = GoalOf(state) != Goal::kNone;
  char field[48];
  std::snprintf(field, sizeof field, "%3d%%", Done(state, 100));
  const std::string percent = share ? field : "";
  const std::string counts = share ? Counts(state) : Counts(state).substr(2);
  const std::string best = "  best " + BestText(state);

  // The bar goes first, then the counts: the percent and the best value matter most.
  const std::string text = percent + counts + best;
  const std::size_t brackets = 3;  // "[" before the bar, "] " after it
  if (share && text.size() + brackets < room) {
    const int bar = static_cast<int>(std::min<std::size_t>(kMaxBar, room - brackets - text.size()));
    const int full = Done(state, bar);
    // Appended, not "[" + ...: that sets off a false -Wrestrict of g++ 12 at -O3.
    std::string line = "[";
    line.append(static_cast<std::size_t>(full), '#');
    line.append(static_cast<std::size_t>(bar - full), '-');
    line += "] ";
    line += text;
    return line;
  }
  if (text.size() <= room) return text;
  std::string line = share ? percent + best : best.substr(2);
  if (line.size() > room) line.resize(room);
  return line;
}

std::string FormatLine(const ProgressState& state) {
  char line[200];
  const std::string best = BestText(state);
  if (GoalOf(state) == Goal::kSteps) {
    std::snprintf(line, sizeof line, "progress %3d%%: step %d of %d, %lld evaluations, best %s",
                  Done(state, 100), state.steps, state.maxSteps, state.calls, best.c_str());
    return line;
  }
  std::string counts;
  if (GoalOf(state) == Goal::kNone) {
    std::snprintf(line, sizeof line, "progress: step %d, ", state.steps);
  } else {
    std::snprintf(line, sizeof line, "progress %3d%%: ", Done(state, 100));
  }
  counts = line;
  if (state.maxEvals > 0) {
    std::snprintf(line, sizeof line, "%lld of %lld evaluations", state.calls, state.maxEvals);
  } else {
    std::snprintf(line, sizeof line, "%lld evaluations", state.calls);
  }
  counts += line;
  for (const std::string& more : {RateText(state), TimeLeftText(state)}) {
    if (!more.empty()) counts += ", " + more;
  }
  return counts + ", best " + best;
}

ProgressDisplay::ProgressDisplay(Mode mode, std::FILE* out, int columns)
    : m_mode(mode), m_out(out), m_columns(columns), m_lastDraw(-1.0), m_lastTenth(0) {}

void ProgressDisplay::Update(const ProgressState& state, double seconds) {
  if (m_mode == Mode::kBar) {
    if (m_lastDraw >= 0.0 && seconds - m_lastDraw < kBarInterval) return;
  } else if (m_mode == Mode::kLines) {
    const int tenth = Done(state, 10);
    const double last = m_lastDraw >= 0.0 ? m_lastDraw : 0.0;
    if (tenth == m_lastTenth && seconds - last < kLineInterval) return;
    m_lastTenth = tenth;
  } else {
    return;
  }
  m_lastDraw = seconds;
  Draw(state);
}

void ProgressDisplay::Notice(const std::string& line) {
  if (m_mode == Mode::kNone) return;
  // On a terminal the line takes the bar's place; the next redraw puts the bar below it.
  std::fprintf(m_out, m_mode == Mode::kBar ? "\r%s\033[K\n" : "%s\n", line.c_str());
  std::fflush(m_out);
}

void ProgressDisplay::Finish(const ProgressState& state) {
  if (m_mode == Mode::kNone) return;
  Draw(state);
  if (m_mode == Mode::kBar) std::fputc('\n', m_out);
  std::fflush(m_out);
}

void ProgressDisplay::Draw(const ProgressState& state) {
  if (m_mode == Mode::kBar) {
    // Back to the line's start, the bar, then clear what a longer bar left behind.
    std::fprintf(m_out, "\r%s\033[K", FormatBar(state, m_columns).c_str());
  } else {
    std::string line = FormatLine(state);
    if (line == m_lastLine) return;  // the final state was shown already
    std::fprintf(m_out, "%s\n", line.c_str());
    m_lastLine = std::move(line);
  }
  std::fflush(m_out);
}

}  // namespace tov_app
