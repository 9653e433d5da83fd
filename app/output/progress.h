// The progress display of a running search on stderr: a redrawn bar on a terminal, plain
// lines otherwise, nothing when quiet.
#ifndef TOVSEARCH_APP_OUTPUT_PROGRESS_H_
#define TOVSEARCH_APP_OUTPUT_PROGRESS_H_

#include <cstdio>
#include <string>

namespace tov_app {

// What the host knows of the run, from the messages and the run-control record.
struct ProgressState {
  int progress = 0;      // the last WM_SEARCH_PROGRESS value, 0 to 32767
  int steps = 0;         // steps completed
  int maxSteps = 0;      // the step limit
  int calls = 0;         // evaluations so far
  bool hasBest = false;  // a best value has been announced
  double best = 0.0;     // the best value so far
};

// One bar line for a terminal `width` columns wide, at most width - 1 characters so that it
// never wraps: "[#####-----]  50%  step 5/10  best 0.25", with a bar of up to 40. A line that
// does not fit loses first bar cells, down to the whole bar with its brackets, then the step
// field; the percent and the best value stay whole unless " 50%  best 0.25" alone is too wide,
// and only then is the line cut.
std::string FormatBar(const ProgressState& state, int width);

// One plain progress line, without a line end:
// "progress  50%: step 5 of 10, 100 evaluations, best 0.25".
std::string FormatLine(const ProgressState& state);

class ProgressDisplay {
 public:
  enum class Mode { kNone, kBar, kLines };

  // Draws on `out` (not owned); `columns` is the terminal width for the bar.
  ProgressDisplay(Mode mode, std::FILE* out, int columns);

  // Shows `state` if it is due: the bar at most every 50 ms, a line at every tenth of the
  // step limit or after a second without one. `seconds` is the time since the run started.
  void Update(const ProgressState& state, double seconds);
  // Shows the final state and ends the bar's line.
  void Finish(const ProgressState& state);

 private:
  void Draw(const ProgressState& state);

  Mode m_mode;
  std::FILE* m_out;
  int m_columns;
  double m_lastDraw;       // seconds of the last drawing; below 0 before the first
  int m_lastTenth;         // tenth of the step limit shown by the last line
  std::string m_lastLine;  // the last plain line written
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OUTPUT_PROGRESS_H_
