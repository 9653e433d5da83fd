// The quality benchmark's output: the Markdown report (summary, per-function tables, how runs
// ended), the convergence curve as CSV, and the table of the suite itself.
#ifndef TOVSEARCH_BENCH_QUALITY_REPORT_H_
#define TOVSEARCH_BENCH_QUALITY_REPORT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "bench/quality/functions.h"
#include "bench/quality/methods.h"

namespace tov_quality {

// What one run left behind.
struct RunResult {
  std::size_t function = 0;  // index into Functions()
  std::size_t method = 0;    // index into AllMethods()
  long long budget = 0;
  unsigned seed = 0;
  long long evaluations = 0;  // within the budget
  long long overshoot = 0;    // evaluations the method made past the budget (ignored)
  long long solved_at = 0;    // 0: not solved
  double best = 0.0;
  std::vector<double> gaps;  // at RunTracker::Checkpoints(budget)
  std::string end;           // how the run ended, in the method's words
};

struct ReportInput {
  std::string command;                 // the command line, to repeat the run
  std::vector<std::size_t> functions;  // indices into Functions(), in table order
  std::vector<std::size_t> methods;    // indices into AllMethods(), in column order
  std::vector<long long> budgets;
  int seeds = 0;
  int threads = 0;
  double seconds = 0.0;  // wall time of all runs, for the reader only
  std::vector<RunResult> runs;
};

// The whole report for every budget.
void WriteReport(std::FILE* out, const ReportInput& input);

// The median gap over the main group's runs at each checkpoint, one column per method; false
// when the file cannot be written.
bool WriteCurve(const std::string& path, const ReportInput& input, long long budget);

// The suite as a Markdown table: name, class, dimension, box, minimum, minimiser, source, note.
void WriteFunctionTable(std::FILE* out);

}  // namespace tov_quality

#endif  // TOVSEARCH_BENCH_QUALITY_REPORT_H_
