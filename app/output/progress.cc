#include "app/output/progress.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace tov_app {

namespace {

constexpr double kBarInterval = 0.05;  // seconds between redraws of the bar
constexpr double kLineInterval = 1.0;  // longest time between two plain lines
constexpr int kMaxBar = 40;

// Parts of `whole` done, from the steps; a run without steps is complete at once.
int Done(const ProgressState& state, int whole) {
  if (state.maxSteps <= 0) return whole;
  return static_cast<int>(static_cast<long long>(state.steps) * whole / state.maxSteps);
}

int Percent(const ProgressState& state) { return Done(state, 100); }

std::string BestText(const ProgressState& state) {
  if (!state.hasBest) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", state.best);
  return text;
}

}  // namespace

std::string FormatBar(const ProgressState& state, int width) {
  // A line as wide as the terminal would wrap, and the next redraw would start below it.
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  char field[48];
  std::snprintf(field, sizeof field, "%3d%%", Percent(state));
  const std::string percent = field;
  std::snprintf(field, sizeof field, "  step %d/%d", state.steps, state.maxSteps);
  const std::string stepField = field;
  const std::string best = "  best " + BestText(state);

  // The bar goes first, then the step field: the percent and the best value matter most.
  const std::string text = percent + stepField + best;
  const std::size_t brackets = 3;  // "[" before the bar, "] " after it
  if (text.size() + brackets < room) {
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
  std::string line = percent + best;
  if (line.size() > room) line.resize(room);
  return line;
}

std::string FormatLine(const ProgressState& state) {
  char line[160];
  std::snprintf(line, sizeof line, "progress %3d%%: step %d of %d, %d evaluations, best %s",
                Percent(state), state.steps, state.maxSteps, state.calls, BestText(state).c_str());
  return line;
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
