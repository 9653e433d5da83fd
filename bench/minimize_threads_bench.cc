// Threads on a whole Minimize run at its defaults: wall time on 1 and 8 threads and the threads
// the run starts, for a trivial objective and busy-waits of 1 and 10 us, n = 10, 40,000
// evaluations.
//
//   tovsearch_bench_minimize_threads [repeats]   (5 by default; prints the median of each row)
//
// Each 8-thread run is paired with a 1-thread run just before it, so both see the same machine
// load. The threads are counted in a run of their own (the count reads /proc/self/task after
// every step, which the timed runs must not pay). No timing is asserted; the target is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"

namespace {

using Clock = std::chrono::steady_clock;
using Objective = std::function<double(std::span<const double>)>;

constexpr int kN = 10;
constexpr long long kEvaluations = 40000;
constexpr unsigned kSeed = 12345;
constexpr int kManyThreads = 8;

double Sphere(std::span<const double> x) {
  double sum = 0.0;
  for (double v : x) sum += (v - 0.3) * (v - 0.3);
  return sum;
}

// The sphere after a busy-wait of `us` microseconds, as an objective of that cost would take.
template <int us>
double SphereAfter(std::span<const double> x) {
  const auto until = Clock::now() + std::chrono::microseconds(us);
  while (Clock::now() < until) {
  }
  return Sphere(x);
}

tovsearch::Options Defaults(int threads) {
  tovsearch::Options options;
  options.seed = kSeed;
  options.max_evaluations = kEvaluations;
  options.threads = threads;
  return options;
}

std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// Threads that ran during a run and were not there before it, seen after each step.
std::size_t ThreadsStarted(const Objective& f, int threads) {
  const std::set<std::string> before = ThreadIds();
  std::set<std::string> started;
  tovsearch::Options options = Defaults(threads);
  options.progress = [&](const tovsearch::Progress&) {
    for (const std::string& id : ThreadIds()) {
      if (before.count(id) == 0) started.insert(id);
    }
    return true;
  };
  const std::vector<tovsearch::Bound> box(kN, tovsearch::Bound{-4.0, 6.0});
  tovsearch::Minimize(f, box, options);
  return started.size();
}

double Seconds(const Objective& f, int threads, tovsearch::Result& result) {
  const std::vector<tovsearch::Bound> box(kN, tovsearch::Bound{-4.0, 6.0});
  const auto start = Clock::now();
  result = tovsearch::Minimize(f, box, Defaults(threads));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Row(const char* name, const Objective& f, int repeats) {
  std::vector<double> one, many, ratio;
  tovsearch::Result r1, r8;
  for (int i = 0; i < repeats; ++i) {
    one.push_back(Seconds(f, 1, r1));
    many.push_back(Seconds(f, kManyThreads, r8));
    ratio.push_back(one.back() / many.back());
  }
  const bool same = r1.x == r8.x && r1.evaluations == r8.evaluations;
  std::printf("%-10s %9.1f %9.1f %8.2fx %8zu %8zu  %lld %d %s\n", name, 1e3 * Median(one),
              1e3 * Median(many), Median(ratio), ThreadsStarted(f, 1),
              ThreadsStarted(f, kManyThreads), r1.evaluations, r1.restarts,
              same ? "same" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("Minimize at its defaults, n = %d, max_evaluations %lld, median of %d\n", kN,
              kEvaluations, repeats);
  std::printf("%-10s %9s %9s %9s %8s %8s  %s\n", "objective", "1 thr ms", "8 thr ms", "speed-up",
              "started1", "started8", "evaluations phases-1 results");
  Row("trivial", Sphere, repeats);
  Row("1 us", SphereAfter<1>, repeats);
  Row("10 us", SphereAfter<10>, repeats);  // for scale: where sharing a step pays
  std::printf("target: speed-up >= 1.00x on the 1 us row; started8 <= %d\n", kManyThreads - 1);
  return 0;
}
