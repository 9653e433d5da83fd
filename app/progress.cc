#include "app/progress.h"

#include <cstdio>
#include <utility>

namespace tov_app {

namespace {

constexpr int kFullProgress = 32767;   // WM_SEARCH_PROGRESS at the step limit
constexpr double kBarInterval = 0.05;  // seconds between redraws of the bar
constexpr double kLineInterval = 1.0;  // longest time between two plain lines
constexpr int kMinBar = 10;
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
  char tail[128];
  std::snprintf(tail, sizeof tail, "] %3d%%  step %d/%d  best %s", Percent(state), state.steps,
                state.maxSteps, BestText(state).c_str());
  const std::string text = tail;
  // The whole line stays within width - 1 columns (see below).
  int bar = width - 2 - static_cast<int>(text.size());
  if (bar > kMaxBar) bar = kMaxBar;
  if (bar < kMinBar) bar = kMinBar;
  const int full = Done(state, bar);
  std::string line = "[" + std::string(static_cast<unsigned>(full), '#') +
                     std::string(static_cast<unsigned>(bar - full), '-') + text;
  // A line as wide as the terminal would wrap, and the next redraw would start below it.
  if (width > 1 && line.size() > static_cast<unsigned>(width - 1)) {
    line.resize(static_cast<unsigned>(width - 1));
  }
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
