// Whole Find runs per evaluation, against the floor loop, without and with a run-control
// record, and several searchers on several threads at once.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/floor.h"
#include "functions/test_functions.h"
#include "tovsearch/tovsearch.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sum of squares, off the centre of the box so that the first point (the centre) is not
// already the minimum and every scenario keeps searching.
constexpr double kLower = -4.0;
constexpr double kUpper = 6.0;
constexpr unsigned kSeed = 12345;

FunPtr Sphere() { return tov_functions::FindFunction("sphere")->fun; }

// Time spent inside nanosleep on this thread: the library's 1 ms yields (see the definition
// of nanosleep below).
thread_local std::int64_t t_sleepNs = 0;
thread_local std::int64_t t_sleeps = 0;

double ElapsedNs(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// The strict floor and the objective alone per evaluation, measured once per n.
double StrictFloorNs(int n) {
  static std::map<int, double> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  tov_bench::g_floorObjective = Sphere();
  std::uint32_t state = kSeed;
  const double ns =
      tov_bench::MedianNsPerEval(n, kLower, kUpper, [&state](tov_bench::FloorBox& box, long evals) {
        return tov_bench::StrictFloorLoop(box, evals, state);
      });
  cache[n] = ns;
  return ns;
}

double ObjectiveNs(int n) {
  static std::map<int, double> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  tov_bench::g_floorObjective = Sphere();
  const double ns = tov_bench::MedianNsPerEval(n, kLower, kUpper, tov_bench::ObjectiveLoop);
  cache[n] = ns;
  return ns;
}

// The stated targets: at most 1.2 times the floor at n = 10 with 20 points and at most 1.1
// times at n = 100, in scenarios 0 and 1. Zero where no target is set.
double Target(int scenario, int n, int points) {
  if (scenario > 1 || points != 20) return 0.0;
  if (n == 10) return 1.2;
  if (n == 100) return 1.1;
  return 0.0;
}

void Configure(CTovSearcher& s, int scenario, int n, int points, int steps) {
  s.ClearAll();
  for (int j = 0; j < n; ++j) s.AddArg(kLower, kUpper);
  s.m_fun = Sphere();
  s.m_scenario = scenario;
  s.m_maxPoints = points;
  s.m_maxSteps = steps;
  s.m_seed = kSeed;
}

// The floor loop over `evals` evaluations right after the run it is compared with, so that both
// see the same machine load. Returns nanoseconds; `strictNs` receives the strict floor's.
double PairedFloorNs(tov_bench::FloorBox& box, long evals, double* strictNs) {
  static std::uint32_t strictState = kSeed;
  const auto start = Clock::now();
  benchmark::DoNotOptimize(tov_bench::FloorLoop(box, evals));
  const auto middle = Clock::now();
  benchmark::DoNotOptimize(tov_bench::StrictFloorLoop(box, evals, strictState));
  *strictNs = ElapsedNs(middle, Clock::now());
  return ElapsedNs(start, middle);
}

void SetRatioCounters(benchmark::State& state, int scenario, int n, int points, double ns,
                      double floorNs, double strictNs, double evals) {
  state.counters["evals"] = benchmark::Counter(evals, benchmark::Counter::kAvgIterations);
  state.counters["ns_per_eval"] = ns / evals;
  state.counters["floor_ns"] = floorNs / evals;
  state.counters["ratio"] = ns / floorNs;
  state.counters["ratio_strict"] = ns / strictNs;
  const double target = Target(scenario, n, points);
  if (target > 0.0) state.counters["target"] = target;
}

// Whole runs without a record: no messages, no yields, no stop test. The timed part is the
// Find call alone (the first run of a cleared searcher, so it creates its points).
void BM_Find(benchmark::State& state) {
  const int scenario = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int points = static_cast<int>(state.range(2));
  constexpr int kSteps = 1000;
  tov_bench::g_floorObjective = Sphere();
  tov_bench::FloorBox box(n, kLower, kUpper);
  CTovSearcher s;
  double totalNs = 0.0;
  double floorNs = 0.0;
  double strictNs = 0.0;
  double evals = 0.0;
  for (auto _ : state) {
    Configure(s, scenario, n, points, kSteps);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(s.Find(nullptr));
    const double ns = ElapsedNs(start, Clock::now());
    state.SetIterationTime(ns * 1e-9);
    totalNs += ns;
    evals += s.m_calls;
    double strict = 0.0;
    floorNs += PairedFloorNs(box, s.m_calls, &strict);
    strictNs += strict;
  }
  SetRatioCounters(state, scenario, n, points, totalNs, floorNs, strictNs, evals);
}

// The floor loop cut into `blocks` blocks, each followed by a 1 ms yield as the library makes
// it: what the yields cost a loop that does nothing else. Nanoseconds outside the sleeps.
double SleepingFloorNs(tov_bench::FloorBox& box, long evals, long blocks) {
  const std::int64_t slept0 = t_sleepNs;
  const auto start = Clock::now();
  for (long b = 0; b < blocks; ++b) {
    const long first = evals * b / blocks;
    const long last = evals * (b + 1) / blocks;
    benchmark::DoNotOptimize(tov_bench::FloorLoop(box, last - first));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ElapsedNs(start, Clock::now()) - static_cast<double>(t_sleepNs - slept0);
}

// The same runs with a record and a message queue. Every 1 ms yield is a nanosleep call,
// timed on its own; the time reported is the run's time less the time spent in those calls.
// After a sleep the caches and predictors are cold, so the run is also compared with the floor
// loop making the same number of yields (ratio_sleeping_floor).
void BM_FindRecord(benchmark::State& state) {
  const int scenario = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int points = static_cast<int>(state.range(2));
  constexpr int kSteps = 100;
  tov_bench::g_floorObjective = Sphere();
  tov_bench::FloorBox box(n, kLower, kUpper);
  CTovSearcher s;
  CTovMessageQueue queue(1 << 16);
  CTovEvent stop;
  double totalNs = 0.0;
  double floorNs = 0.0;
  double strictNs = 0.0;
  double sleepingFloorNs = 0.0;
  double sleepNs = 0.0;
  double sleeps = 0.0;
  double evals = 0.0;
  for (auto _ : state) {
    Configure(s, scenario, n, points, kSteps);
    _ThreadInfo info{};
    info.hWnd = &queue;
    info.hStop = &stop;
    info.maxSteps = kSteps;
    info.maxPoints = points;
    const std::int64_t sleepNs0 = t_sleepNs;
    const std::int64_t sleeps0 = t_sleeps;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(s.Find(&info));
    const double ns = ElapsedNs(start, Clock::now());
    const double slept = static_cast<double>(t_sleepNs - sleepNs0);
    const std::int64_t yields = t_sleeps - sleeps0;
    state.SetIterationTime((ns - slept) * 1e-9);
    totalNs += ns - slept;
    sleepNs += slept;
    sleeps += static_cast<double>(yields);
    evals += s.m_calls;
    // The host's side of the queue, and the comparisons, outside the timed part.
    while (queue.Get(nullptr, 0) != 0) {
    }
    double strict = 0.0;
    floorNs += PairedFloorNs(box, s.m_calls, &strict);
    strictNs += strict;
    sleepingFloorNs += SleepingFloorNs(box, s.m_calls, yields);
  }
  SetRatioCounters(state, scenario, n, points, totalNs, floorNs, strictNs, evals);
  state.counters["ratio_sleeping_floor"] = totalNs / sleepingFloorNs;
  state.counters["yields"] = benchmark::Counter(sleeps, benchmark::Counter::kAvgIterations);
  state.counters["yield_us"] = sleeps > 0 ? sleepNs / sleeps * 1e-3 : 0.0;
}

// The floor loop itself, for the same n, beside the runs.
void BM_Floor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tov_bench::g_floorObjective = Sphere();
  tov_bench::FloorBox box(n, kLower, kUpper);
  TovSrand(kSeed);
  constexpr long kEvals = 1000;
  for (auto _ : state) benchmark::DoNotOptimize(tov_bench::FloorLoop(box, kEvals));
  state.SetItemsProcessed(state.iterations() * kEvals);
  state.counters["ns_per_eval"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kEvals),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["strict_floor_ns"] = StrictFloorNs(n);
  state.counters["objective_ns"] = ObjectiveNs(n);
}

// Several searchers at once, one per thread; each thread builds its own searcher (as a host
// that sets up the search on its worker thread) and runs it after all are ready. Returns the
// evaluations per second of all threads together. With `floorOnly` the threads run the floor
// loop instead: how far the machine itself scales.
double ThreadedRate(int threads, bool floorOnly, double* wallNs) {
  // Scenario 0 never converges, so every thread makes exactly the same evaluations.
  constexpr int kScenario = 0;
  constexpr int kN = 10;
  constexpr int kPoints = 20;
  // 4 million evaluations per thread: long enough (tens of milliseconds) that starting the
  // threads and their ragged finish do not weigh on the rate.
  constexpr int kSteps = 200000;
  std::vector<Clock::time_point> starts(static_cast<std::size_t>(threads));
  std::vector<Clock::time_point> ends(static_cast<std::size_t>(threads));
  std::vector<double> calls(static_cast<std::size_t>(threads), 0.0);
  std::barrier sync(threads);
  std::vector<std::thread> pool;
  tov_bench::g_floorObjective = Sphere();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const auto i = static_cast<std::size_t>(t);
      CTovSearcher s;
      Configure(s, kScenario, kN, kPoints, kSteps);
      tov_bench::FloorBox box(kN, kLower, kUpper);
      sync.arrive_and_wait();
      starts[i] = Clock::now();
      if (floorOnly) {
        constexpr long kEvals = static_cast<long>(kPoints) * (kSteps + 1);
        benchmark::DoNotOptimize(tov_bench::FloorLoop(box, kEvals));
        calls[i] = kEvals;
      } else {
        s.Find(nullptr);
        calls[i] = s.m_calls;
      }
      ends[i] = Clock::now();
    });
  }
  for (std::thread& th : pool) th.join();
  const auto first = *std::min_element(starts.begin(), starts.end());
  const auto last = *std::max_element(ends.begin(), ends.end());
  double evals = 0.0;
  for (double c : calls) evals += c;
  *wallNs = ElapsedNs(first, last);
  return evals / (*wallNs * 1e-9);
}

double SingleThreadRate(bool floorOnly) {
  static double rates[2] = {0.0, 0.0};
  double& rate = rates[floorOnly ? 1 : 0];
  if (rate == 0.0) {
    std::vector<double> trials;
    double wall = 0.0;
    for (int i = 0; i < 5; ++i) trials.push_back(ThreadedRate(1, floorOnly, &wall));
    std::sort(trials.begin(), trials.end());
    rate = trials[trials.size() / 2];
  }
  return rate;
}

void ThreadBenchmark(benchmark::State& state, bool floorOnly) {
  const int threads = static_cast<int>(state.range(0));
  double rateSum = 0.0;
  for (auto _ : state) {
    double wallNs = 0.0;
    rateSum += ThreadedRate(threads, floorOnly, &wallNs);
    state.SetIterationTime(wallNs * 1e-9);
  }
  const double rate = rateSum / static_cast<double>(state.iterations());
  state.counters["evals_per_s"] = rate;
  state.counters["one_thread_per_s"] = SingleThreadRate(floorOnly);
  state.counters["scaling"] = rate / (threads * SingleThreadRate(floorOnly));
  if (threads == 8 && !floorOnly) state.counters["target"] = 0.9;
}

void BM_Threads(benchmark::State& state) { ThreadBenchmark(state, false); }
void BM_FloorThreads(benchmark::State& state) { ThreadBenchmark(state, true); }

void FindArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"scenario", "n", "points"});
  for (int scenario : {0, 1, 2}) {
    for (int n : {2, 10, 100}) {
      for (int points : {10, 20, 100}) b->Args({scenario, n, points});
    }
  }
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (int t : {1, 2, 4, 8}) b->Arg(t);
  if (cores > 0 && cores < 8 && cores != 1 && cores != 2 && cores != 4) b->Arg(cores);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Floor)->ArgName("n")->Arg(2)->Arg(10)->Arg(100);
BENCHMARK(BM_Find)->Apply(FindArgs);
// A run with a record sleeps about 0.1 s (and its sleeping floor as long): a few runs suffice.
BENCHMARK(BM_FindRecord)->Apply(FindArgs)->Iterations(5);
BENCHMARK(BM_Threads)->Apply(ThreadArgs);
BENCHMARK(BM_FloorThreads)->Apply(ThreadArgs);

}  // namespace

// Every yield of the library is a std::this_thread::sleep_for, which calls nanosleep. This
// definition takes the place of the C library's for the whole process and times each call, so
// the benchmarks can count the yields apart from the rest of a run.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) noexcept {
  const auto start = Clock::now();
  const int error = clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
  t_sleepNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  ++t_sleeps;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

int main(int argc, char** argv) {
  benchmark::AddCustomContext(
      "targets",
      "Find (no record) ns/eval <= 1.2 x floor at n=10, 20 points, scenarios 0 and 1; "
      "<= 1.1 x at n=100; 8 threads: scaling >= 0.9 when 8 cores are free");
  benchmark::AddCustomContext(
      "floor",
      "draw n coordinates with TovRand(), (r/32767.0-0.5)*w+c, call through a "
      "function pointer, keep the best; ratio_strict: same with the generator inlined");
  benchmark::AddCustomContext(
      "record",
      "FindRecord times exclude the time inside the 1 ms yields (nanosleep, timed "
      "one by one); yields and yield_us count them");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
