// The progress display of a running search on stderr: a redrawn bar on a terminal, plain
// lines otherwise, nothing when quiet.
//
// The share done counts toward what ends the run: the evaluation budget or the time limit when
// there is one (the nearer of the two), else the step limit when it is the run's end (the plain
// search); a run that ends only when its searches converge shows no share, only its counts.
#ifndef TOVSEARCH_APP_OUTPUT_PROGRESS_H_
#define TOVSEARCH_APP_OUTPUT_PROGRESS_H_

#include <cstdio>
#include <string>

namespace tov_app {

// What the host knows of the run.
struct ProgressState {
  int steps = 0;              // steps completed
  int maxSteps = 0;           // the step limit
  long long calls = 0;        // evaluations so far
  bool hasBest = false;       // a best value has been announced
  double best = 0.0;          // the best value so far
  long long maxEvals = 0;     // the evaluation budget; 0: none
  double timeLimit = 0.0;     // seconds; 0: none
  double seconds = 0.0;       // since the run started: the rate and the time left
  bool stepLimitEnds = true;  // without a budget or time limit: the step limit ends the run
};

// One bar line for a terminal `width` columns wide, at most width - 1 characters so that it
// never wraps. Toward the step limit: "[#####-----]  50%  step 5/10  best 0.25"; toward a
// budget or time limit: "[#####-----]  50%  eval 500/1000  250/s  2 s left  best 0.25";
// with neither: "step 5  eval 500  250/s  best 0.25". A bar of up to 40. A line that does not
// fit loses first bar cells, down to the whole bar with its brackets, then the counts; the
// percent and the best value stay whole unless " 50%  best 0.25" alone is too wide, and only
// then is the line cut.
std::string FormatBar(const ProgressState& state, int width);

// One plain progress line, without a line end:
// "progress  50%: step 5 of 10, 100 evaluations, best 0.25" toward the step limit,
// "progress  50%: 500 of 1000 evaluations, 250/s, 2 s left, best 0.25" toward a budget,
// "progress: step 5, 500 evaluations, 250/s, best 0.25" with no limit but convergence.
std::string FormatLine(const ProgressState& state);

class ProgressDisplay {
 public:
  enum class Mode { kNone, kBar, kLines };

  // Draws on `out` (not owned); `columns` is the terminal width for the bar.
  ProgressDisplay(Mode mode, std::FILE* out, int columns);

  // Shows `state` if it is due: the bar at most every 50 ms, a line at every tenth of the
  // share done or after a second without one. `seconds` is the time since the run started.
  void Update(const ProgressState& state, double seconds);
  // One line of its own (what a stopping run waits for), above the bar; none when quiet.
  void Notice(const std::string& line);
  // Shows the final state and ends the bar's line.
  void Finish(const ProgressState& state);

 private:
  void Draw(const ProgressState& state);

  Mode m_mode;
  std::FILE* m_out;
  int m_columns;
  double m_lastDraw;       // seconds of the last drawing; below 0 before the first
  int m_lastTenth;         // tenth of the share done shown by the last line
  std::string m_lastLine;  // the last plain line written
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OUTPUT_PROGRESS_H_
