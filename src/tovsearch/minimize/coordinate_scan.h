// A scan of the box along each coordinate in turn, from the run's best point: a grid over the
// coordinate's whole range, then a zoom into the few best of the grid's dips. Where the function
// is a sum of terms in one argument each (separable), each coordinate's global minimum is found
// alone, however many local minima the terms have, which restarts of a search find only by luck
// (Rastrigin and Michalewicz in 10 arguments have 10^10 basins); elsewhere it is a cheap
// coordinate descent. Every grid and zoom is one round of points, so any worker count gives the
// same points and values.
#ifndef TOVSEARCH_MINIMIZE_COORDINATE_SCAN_H_
#define TOVSEARCH_MINIMIZE_COORDINATE_SCAN_H_

#include <functional>
#include <span>
#include <vector>

#include "tovsearch/minimize/best_point.h"
#include "tovsearch/minimize/round.h"

namespace tov_detail {

struct ScanTask {
  std::span<const double> lower, upper;  // the box
  std::vector<double> start;             // where the scan starts, inside the box
  double startValue = 0.0;               // f at start
  std::function<void()> progress;        // after each coordinate
  int keep = 1;                          // how many of its lowest points the scan keeps
};

struct ScanOutcome {
  BestPoint best;                 // the scan's best point, start included
  std::vector<BestPoint> lowest;  // its ScanTask::keep lowest distinct points, best first
  std::vector<double> step;       // per coordinate, the grid's spacing: the scale left to search
  long long made = 0;             // evaluations made
  bool cut = false;               // the round ended the run (budget, stop, time limit, failure)
};

// Points the grid lays over each coordinate's range, the dips the zoom refines, and its rounds.
inline constexpr int kScanGridPoints = 128;
inline constexpr int kScanDips = 4;
inline constexpr int kScanZooms = 3;

// Evaluations one scan makes in `n` arguments when the run lets it finish.
long long ScanEvaluations(int n);

ScanOutcome RunCoordinateScan(const ScanTask& task, Round& round);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_COORDINATE_SCAN_H_
