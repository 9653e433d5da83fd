// The history (--history FILE): a CSV row at every new best point, for plotting convergence.
#ifndef TOVSEARCH_APP_OUTPUT_HISTORY_CSV_H_
#define TOVSEARCH_APP_OUTPUT_HISTORY_CSV_H_

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tov_app {

class History {
 public:
  History() = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History();

  // Creates `file` (replacing it) with the header "evaluation,step,value,<names>"; false with
  // errno set when it cannot be opened.
  bool Open(const std::string& file, const std::vector<std::string>& names);
  // After an evaluation: a row when `value` is below every value offered so far. Safe to call
  // from several threads at once.
  void Offer(long long evaluation, int step, double value, std::span<const double> x);
  // A last row for the run's result when it is not the last row already (an equal value at
  // another point can be the result).
  void Finish(long long evaluation, int step, double value, std::span<const double> x);
  // Closes the file: errno of the first failed write, 0 when none.
  int Close();

 private:
  void Row(long long evaluation, int step, double value, std::span<const double> x);

  std::FILE* m_file = nullptr;
  int m_error = 0;
  std::atomic<double> m_best{HUGE_VAL};
  std::mutex m_mutex;
  bool m_any = false;
  double m_lastValue = 0.0;
  std::vector<double> m_lastX;
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OUTPUT_HISTORY_CSV_H_
