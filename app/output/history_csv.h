// The history (--history FILE): a CSV row at every new best point, for plotting convergence.
//
// A resumed run (--resume) goes on with the history of the run it continues: the file is kept
// and appended to, and its rows are numbered on from the evaluations the checkpoint holds. Rows
// of evaluations made after that checkpoint (made again now) are dropped, so a run killed and
// resumed leaves the history of a run never stopped. The numbering is known once the resumed
// run reports its counts (Align); rows offered before are held until then.
#ifndef TOVSEARCH_APP_OUTPUT_HISTORY_CSV_H_
#define TOVSEARCH_APP_OUTPUT_HISTORY_CSV_H_

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"

namespace tov_app {

// The rows of a history file as points with their values (--evaluated FILE): its header must be
// "evaluation,step,value,<names>". An empty string, or a one-line reason naming the file and
// the line.
std::string ReadHistoryPoints(const std::string& file, const std::vector<std::string>& names,
                              std::vector<tovsearch::EvaluatedPoint>* points);

class History {
 public:
  History() = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History();

  // Creates `file` (replacing it) with the header "evaluation,step,value,<names>". With
  // `resume`, an existing regular file is kept instead, if its header is this one. An empty
  // string when open, else a one-line reason.
  std::string Open(const std::string& file, const std::vector<std::string>& names, bool resume);
  // After an evaluation, the `evaluation`-th of this process: a row when `value` is below every
  // value offered so far. Safe to call from several threads at once.
  void Offer(long long evaluation, int step, double value, std::span<const double> x);
  // The run's counts at a step boundary: `evaluations` made in all, `here` of them by this
  // process, `steps` done. The first call fixes a resumed run's numbering.
  void Align(long long evaluations, long long here, int steps);
  // A last row for the run's result (`evaluations` in all, `here` by this process) when it is
  // not the last row already (an equal value at another point can be the result).
  void Finish(long long evaluations, long long here, int step, double value,
              std::span<const double> x);
  // Closes the file: errno of the first failed write, 0 when none.
  int Close();

 private:
  struct Row {
    long long evaluation;
    int step;
    double value;
    std::vector<double> x;
  };
  void Write(const Row& row);
  void AlignLocked(long long offset, int step);
  bool ReadKept(std::FILE* file, const std::string& header);

  std::FILE* m_file = nullptr;
  int m_error = 0;
  std::atomic<double> m_best{HUGE_VAL};
  std::mutex m_mutex;
  std::optional<long long> m_offset;  // evaluations before this process's first; unknown: held
  std::vector<Row> m_held;            // rows offered before the numbering was known
  std::string m_kept;                 // a resumed file's rows, read back until the numbering
  bool m_any = false;
  double m_lastValue = 0.0;
  std::vector<double> m_lastX;
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OUTPUT_HISTORY_CSV_H_
