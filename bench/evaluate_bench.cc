// Parallel evaluation: whole Find runs with m_threads = 1 to 15 against the sequential run for
// objectives of known cost, a hand-written std::thread loop beside them, the pool's break-even,
// a 3 ns objective on 8 threads, and what the batch hook and a record without pauses cost.
//
//   tovsearch_bench_evaluate           every row (about 80 seconds)
//   tovsearch_bench_evaluate --quick   every row for a moment (for CI), with a filter
//
// Each timed run is paired with its sequential counterpart, run just before it in the same
// iteration, so both see the same machine load. No timing is asserted; the targets are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "functions/test_functions.h"
#include "tovsearch/evaluate/thread_pool.h"
#include "tovsearch/tovsearch.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sum of squares on [-4, 6]^n, as in the other benchmarks: the centre is not the minimum.
constexpr double kLower = -4.0;
constexpr double kUpper = 6.0;
constexpr unsigned kSeed = 12345;
constexpr int kN = 10;

// Sequential wall time each paired run aims at, and the iterations per row; --quick cuts both.
double g_runNs = 1e8;
int g_iterations = 3;

double ElapsedNs(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// ---------------------------------------------------------------------------------------------
// Which threads evaluated: each thread takes a slot on its first call of a run and counts its
// calls there (its own cache line, no contended atomics), so a row can tell how many threads
// took part and what share of the evaluations left the calling thread.

constexpr int kSlots = 64;
struct alignas(64) Slot {
  std::atomic<long> calls{0};
};
Slot g_slots[kSlots];
std::atomic<int> g_slotsTaken{0};
std::atomic<unsigned> g_run{1};
thread_local unsigned t_run = 0;
thread_local int t_slot = kSlots;

inline void CountCall() {
  const unsigned run = g_run.load(std::memory_order_relaxed);
  if (t_run != run) {
    t_run = run;
    t_slot = g_slotsTaken.fetch_add(1, std::memory_order_relaxed);
  }
  if (t_slot < kSlots) {
    std::atomic<long>& calls = g_slots[t_slot].calls;
    calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
}

// Starts a run: every slot empty, and the calling thread holds slot 0.
void BeginCounting() {
  for (Slot& slot : g_slots) slot.calls.store(0, std::memory_order_relaxed);
  g_slotsTaken.store(1, std::memory_order_relaxed);
  t_run = g_run.fetch_add(1, std::memory_order_relaxed) + 1;
  t_slot = 0;
}

struct ThreadUse {
  long offCaller = 0;  // evaluations made by other threads than the caller
  int threads = 0;     // threads that made any evaluation
};

ThreadUse EndCounting() {
  ThreadUse use;
  const int taken = std::min(kSlots, g_slotsTaken.load(std::memory_order_relaxed));
  for (int i = 0; i < taken; ++i) {
    const long calls = g_slots[i].calls.load(std::memory_order_relaxed);
    if (calls > 0) ++use.threads;
    if (i > 0) use.offCaller += calls;
  }
  return use;
}

// ---------------------------------------------------------------------------------------------
// The busy objective: the sum of squares plus a dependent chain of 64-bit multiply-adds whose
// length sets the cost. The chain is seeded from the point, so it cannot be hoisted out of the
// calls, and its result is kept, so it cannot be dropped.

std::atomic<long> g_busyIterations{0};
double g_nsPerIteration = 0.0;

inline std::uint64_t Spin(std::uint64_t h, long iterations) {
  for (long i = 0; i < iterations; ++i) {
    h = h * 6364136223846793005ULL + 1442695040888963407ULL;
    asm volatile("" : "+r"(h));
  }
  return h;
}

double Busy(double* x, int n) {
  CountCall();
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += x[j] * x[j];
  const std::uint64_t h =
      Spin(std::bit_cast<std::uint64_t>(sum), g_busyIterations.load(std::memory_order_relaxed));
  asm volatile("" : : "r"(h));
  return sum;
}

// Once at start: the fastest of several timings of a long chain, in ns per iteration.
void Calibrate() {
  constexpr long kIterations = 2000000;
  double best = 1e300;
  Spin(1, kIterations);  // warm-up
  for (int trial = 0; trial < 9; ++trial) {
    const auto start = Clock::now();
    const std::uint64_t h = Spin(static_cast<std::uint64_t>(trial), kIterations);
    asm volatile("" : : "r"(h));
    best = std::min(best, ElapsedNs(start, Clock::now()));
  }
  g_nsPerIteration = best / kIterations;
}

void SetCost(double ns) {
  g_busyIterations.store(std::max(0L, std::lround(ns / g_nsPerIteration)),
                         std::memory_order_relaxed);
}

FunPtr Sphere() { return tov_functions::FindFunction("sphere")->fun; }

// Thread counts of the rows: 1, 2, 4, 8, 15, none above the hardware's.
std::vector<int> ThreadCounts() {
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> counts;
  for (int t : {1, 2, 4, 8, 15}) {
    const int capped = hardware > 0 ? std::min(t, hardware) : t;
    if (std::find(counts.begin(), counts.end(), capped) == counts.end()) counts.push_back(capped);
  }
  return counts;
}

// ---------------------------------------------------------------------------------------------
// Whole Find runs.

void Configure(CTovSearcher& s, FunPtr fun, int scenario, int n, int points, int steps,
               int threads) {
  s.ClearAll();
  for (int j = 0; j < n; ++j) s.AddArg(kLower, kUpper);
  s.m_fun = fun;
  s.m_scenario = scenario;
  s.m_maxPoints = points;
  s.m_maxSteps = steps;
  s.m_seed = kSeed;
  s.m_threads = threads;
}

struct RunStats {
  double ns = 0.0;
  double calls = 0.0;
  double lineCalls = 0.0;  // evaluations of the line searches (scenario 2)
  double batches = 0.0;    // batches of points evaluated (initial points included)
  ThreadUse use;
};

RunStats TimedFind(CTovSearcher& s, _ThreadInfo* info) {
  BeginCounting();
  const auto start = Clock::now();
  benchmark::DoNotOptimize(s.Find(info));
  RunStats r;
  r.ns = ElapsedNs(start, Clock::now());
  r.use = EndCounting();
  r.calls = s.m_calls;
  // The initial points, one batch per step, and one more for a step that converged (it is
  // evaluated but not counted); the rest are the line searches'.
  const int converging = s.m_steps < s.m_maxSteps ? 1 : 0;
  r.batches = 1.0 + s.m_steps + converging;
  r.lineCalls = r.calls - r.batches * s.m_maxPoints;
  return r;
}

int StepsFor(double costNs, int points) {
  const double evaluations = g_runNs / costNs;
  return std::max(2, static_cast<int>(evaluations / points) - 1);
}

// The speed-up a perfect pool could give: each batch in rounds of `threads` points, the line
// searches on one thread.
double IdealSpeedup(double batches, int points, double lineCalls, int threads) {
  if (threads <= 1) return 1.0;
  const double rounds = std::ceil(static_cast<double>(points) / threads);
  const double sequential = batches * points + lineCalls;
  return sequential / (batches * rounds + lineCalls);
}

// Find with m_threads = `threads` against m_threads = 0, both without a record.
void BM_Speedup(benchmark::State& state) {
  const double cost = static_cast<double>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  const int scenario = static_cast<int>(state.range(2));
  const int threads = static_cast<int>(state.range(3));
  SetCost(cost);
  const int steps = StepsFor(cost, points);
  CTovSearcher sequential;
  CTovSearcher parallel;
  // A short run first, so that the pool's threads exist before the timed runs.
  Configure(parallel, Busy, scenario, kN, points, 2, threads);
  parallel.Find(nullptr);
  RunStats seq;
  RunStats par;
  for (auto _ : state) {
    Configure(sequential, Busy, scenario, kN, points, steps, 0);
    const RunStats a = TimedFind(sequential, nullptr);
    Configure(parallel, Busy, scenario, kN, points, steps, threads);
    const RunStats b = TimedFind(parallel, nullptr);
    state.SetIterationTime(b.ns * 1e-9);
    seq.ns += a.ns;
    seq.calls += a.calls;
    par.ns += b.ns;
    par.calls += b.calls;
    par.lineCalls += b.lineCalls;
    par.batches += b.batches;
    par.use.offCaller += b.use.offCaller;
    par.use.threads = std::max(par.use.threads, b.use.threads);
    if (a.calls != b.calls) state.SkipWithError("the runs made different evaluations");
  }
  const double speedup = seq.ns / par.ns;
  const int counted = std::max(1, threads);
  state.counters["ns_per_eval"] = par.ns / par.calls;
  state.counters["seq_ns_per_eval"] = seq.ns / seq.calls;
  state.counters["speedup"] = speedup;
  state.counters["efficiency"] = speedup / counted;
  state.counters["ideal"] = IdealSpeedup(par.batches, points, par.lineCalls, counted);
  state.counters["threads_used"] = par.use.threads;
  state.counters["off_caller"] = static_cast<double>(par.use.offCaller) / par.calls;
  if (scenario == 2) {
    const double f = par.lineCalls / par.calls;
    state.counters["line_share"] = f;
    state.counters["amdahl"] = 1.0 / (f + (1.0 - f) / counted);
  }
  if (threads == 8 && scenario == 1 && points == 100 && (cost == 10000 || cost == 1000)) {
    state.counters["target"] = cost == 10000 ? 0.9 : 0.7;
  }
}

void SpeedupArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cost_ns", "points", "scenario", "threads"});
  for (int cost : {1000, 10000, 100000}) {
    for (int points : {20, 100}) {
      for (int scenario : {1, 2}) {
        b->Args({cost, points, scenario, 0});
        for (int t : ThreadCounts()) b->Args({cost, points, scenario, t});
      }
    }
  }
}

// The break-even at the level of Find: cheap objectives, 8 threads against none.
void BreakEvenArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cost_ns", "points", "scenario", "threads"});
  for (int cost : {100, 300, 1000, 3000}) {
    for (int points : {20, 100}) b->Args({cost, points, 1, 8});
  }
}

// ---------------------------------------------------------------------------------------------
// The reference: a hand-written std::thread loop. Threads made once; per batch the calling
// thread draws the points, a barrier starts the threads, each takes every threads-th point, a
// second barrier ends the batch and the calling thread keeps the best.

class Team {
 public:
  Team(int threads, int points)
      : m_threads(threads),
        m_points(points),
        m_x(static_cast<std::size_t>(points) * kN),
        m_values(static_cast<std::size_t>(points)),
        m_start(threads),
        m_done(threads) {
    for (int t = 1; t < threads; ++t) {
      m_workers.emplace_back([this, t] {
        for (;;) {
          m_start.arrive_and_wait();
          if (m_quit) return;
          Share(t);
          m_done.arrive_and_wait();
        }
      });
    }
  }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;
  ~Team() {
    m_quit = true;
    if (m_threads > 1) m_start.arrive_and_wait();
    for (std::thread& worker : m_workers) worker.join();
  }

  // `batches` batches; returns the best value.
  double Run(long batches) {
    double best = 1.7e308;
    for (long b = 0; b < batches; ++b) {
      Draw();
      if (m_threads > 1) m_start.arrive_and_wait();
      Share(0);
      if (m_threads > 1) m_done.arrive_and_wait();
      for (double v : m_values) best = std::min(best, v);
    }
    return best;
  }

 private:
  void Draw() {
    std::uint32_t s = m_state;
    for (double& x : m_x) {
      s = s * 214013u + 2531011u;
      const int r = static_cast<int>((s >> 16) & 0x7FFFu);
      x = (r / 32767.0 - 0.5) * (kUpper - kLower) + 0.5 * (kLower + kUpper);
    }
    m_state = s;
  }
  void Share(int t) {
    for (int i = t; i < m_points; i += m_threads) {
      m_values[static_cast<std::size_t>(i)] = Busy(&m_x[static_cast<std::size_t>(i) * kN], kN);
    }
  }

  const int m_threads;
  const int m_points;
  std::vector<double> m_x;
  std::vector<double> m_values;
  std::uint32_t m_state = kSeed;
  std::barrier<> m_start;
  std::barrier<> m_done;
  bool m_quit = false;  // read by the workers after m_start, which orders it
  std::vector<std::thread> m_workers;
};

void BM_Reference(benchmark::State& state) {
  const double cost = static_cast<double>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  SetCost(cost);
  const long batches = StepsFor(cost, points) + 1;
  Team sequential(1, points);
  Team parallel(threads, points);
  double seqNs = 0.0;
  double parNs = 0.0;
  ThreadUse use;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(sequential.Run(batches));
    seqNs += ElapsedNs(start, Clock::now());
    BeginCounting();
    start = Clock::now();
    benchmark::DoNotOptimize(parallel.Run(batches));
    const double ns = ElapsedNs(start, Clock::now());
    use = EndCounting();
    state.SetIterationTime(ns * 1e-9);
    parNs += ns;
  }
  const double evaluations = static_cast<double>(batches) * points * state.iterations();
  const double speedup = seqNs / parNs;
  state.counters["ns_per_eval"] = parNs / evaluations;
  state.counters["seq_ns_per_eval"] = seqNs / evaluations;
  state.counters["speedup"] = speedup;
  state.counters["efficiency"] = speedup / threads;
  state.counters["ideal"] = points / std::ceil(static_cast<double>(points) / threads);
  state.counters["threads_used"] = use.threads;
}

void ReferenceArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cost_ns", "points", "threads"});
  for (int cost : {1000, 10000, 100000}) {
    for (int points : {20, 100}) {
      for (int t : ThreadCounts()) b->Args({cost, points, t});
    }
  }
}

// The machine's own ceiling: `threads` threads evaluate their share of the same evaluations
// with no synchronisation at all, against one thread doing all of them.
double FreeRunNs(int threads, long evaluations) {
  std::vector<Clock::time_point> starts(static_cast<std::size_t>(threads));
  std::vector<Clock::time_point> ends(static_cast<std::size_t>(threads));
  std::barrier<> sync(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      double x[kN];
      for (int j = 0; j < kN; ++j) x[j] = 0.1 * (j + t);
      const long share = evaluations / threads;
      sync.arrive_and_wait();
      starts[static_cast<std::size_t>(t)] = Clock::now();
      double sum = 0.0;
      for (long k = 0; k < share; ++k) {
        x[0] += 1e-9;
        sum += Busy(x, kN);
      }
      benchmark::DoNotOptimize(sum);
      ends[static_cast<std::size_t>(t)] = Clock::now();
    });
  }
  for (std::thread& th : pool) th.join();
  return ElapsedNs(*std::min_element(starts.begin(), starts.end()),
                   *std::max_element(ends.begin(), ends.end()));
}

void BM_FreeRun(benchmark::State& state) {
  const double cost = static_cast<double>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  SetCost(cost);
  const long evaluations = static_cast<long>(g_runNs / cost) / threads * threads;
  double seqNs = 0.0;
  double parNs = 0.0;
  for (auto _ : state) {
    seqNs += FreeRunNs(1, evaluations);
    const double ns = FreeRunNs(threads, evaluations);
    state.SetIterationTime(ns * 1e-9);
    parNs += ns;
  }
  state.counters["speedup"] = seqNs / parNs;
  state.counters["efficiency"] = seqNs / parNs / threads;
}

void FreeRunArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cost_ns", "threads"});
  for (int cost : {1000, 10000}) {
    for (int t : ThreadCounts()) b->Args({cost, t});
  }
}

// ---------------------------------------------------------------------------------------------
// The pool alone, without the library's threshold: every point of a batch shared, as the
// evaluator runs most batches, or the first point on the calling thread and the rest shared, as
// it runs a batch that measures the cost of a point; against the same batches evaluated in
// turn. Where the speed-up passes 1 is the pool's break-even.

struct PoolBatch {
  double* x;
  double* values;
  int offset;
};

bool EvaluateShared(void* context, int i) {
  PoolBatch& batch = *static_cast<PoolBatch*>(context);
  const std::size_t k = static_cast<std::size_t>(i + batch.offset);
  batch.values[k] = Busy(batch.x + k * kN, kN);
  return true;
}

double PoolRun(tov_detail::ThreadPool* pool, int points, long batches, bool firstAlone) {
  std::vector<double> x(static_cast<std::size_t>(points) * kN);
  std::vector<double> values(static_cast<std::size_t>(points));
  std::uint32_t s = kSeed;
  double best = 1.7e308;
  PoolBatch batch{x.data(), values.data(), firstAlone ? 1 : 0};
  for (long b = 0; b < batches; ++b) {
    for (double& v : x) {
      s = s * 214013u + 2531011u;
      v = (static_cast<int>((s >> 16) & 0x7FFFu) / 32767.0 - 0.5) * 10.0 + 1.0;
    }
    if (pool == nullptr) {
      for (int i = 0; i < points; ++i) EvaluateShared(&batch, i - batch.offset);
    } else {
      if (firstAlone) values[0] = Busy(x.data(), kN);
      pool->Run(points - batch.offset, EvaluateShared, &batch);
    }
    for (double v : values) best = std::min(best, v);
  }
  return best;
}

void BM_PoolBreakEven(benchmark::State& state) {
  const double cost = static_cast<double>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const bool firstAlone = state.range(3) != 0;
  SetCost(cost);
  const long batches = std::max(2L, static_cast<long>(0.5 * g_runNs / cost / points));
  tov_detail::ThreadPool pool(threads);
  double seqNs = 0.0;
  double parNs = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(PoolRun(nullptr, points, batches, firstAlone));
    seqNs += ElapsedNs(start, Clock::now());
    start = Clock::now();
    benchmark::DoNotOptimize(PoolRun(&pool, points, batches, firstAlone));
    const double ns = ElapsedNs(start, Clock::now());
    state.SetIterationTime(ns * 1e-9);
    parNs += ns;
  }
  const double batchesRun = static_cast<double>(batches) * state.iterations();
  state.counters["speedup"] = seqNs / parNs;
  state.counters["efficiency"] = seqNs / parNs / threads;
  // What the library compares with its threshold (less one point in a batch that measures).
  state.counters["batch_us"] = points * cost * 1e-3;
  state.counters["seq_batch_us"] = seqNs / batchesRun * 1e-3;
  state.counters["par_batch_us"] = parNs / batchesRun * 1e-3;
}

void PoolBreakEvenArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cost_ns", "points", "threads", "first_alone"});
  const std::vector<int> counts = ThreadCounts();
  for (int cost : {100, 200, 300, 500, 1000, 2000, 3000}) {
    for (int points : {20, 100}) {
      for (int t : {2, 8, 15}) {
        if (std::find(counts.begin(), counts.end(), t) == counts.end()) continue;
        b->Args({cost, points, t, 0});
        if (t == 8) b->Args({cost, points, t, 1});
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A 3 ns objective (the sum of squares at n = 2): m_threads = 8 against 0. The threshold keeps
// every batch on the calling thread; what is left is the batch path's own cost.

// The sum of squares, noting (at the cost of one thread-local test) the evaluations that left
// the calling thread: an overestimated batch cost hands a batch to the pool.
thread_local bool t_caller = false;
std::atomic<long> g_cheapOffCaller{0};

double CheapSphere(double* x, int n) {
  if (!t_caller) g_cheapOffCaller.fetch_add(1, std::memory_order_relaxed);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += x[j] * x[j];
  return sum;
}

void BM_Cheap(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  constexpr int kCheapN = 2;
  const int steps = std::max(2, static_cast<int>(g_runNs / 20.0 / points));
  CTovSearcher sequential;
  CTovSearcher parallel;
  double seqNs = 0.0;
  double parNs = 0.0;
  double calls = 0.0;
  t_caller = true;
  g_cheapOffCaller.store(0, std::memory_order_relaxed);
  for (auto _ : state) {
    Configure(sequential, CheapSphere, 1, kCheapN, points, steps, 0);
    const RunStats a = TimedFind(sequential, nullptr);
    Configure(parallel, CheapSphere, 1, kCheapN, points, steps, threads);
    const RunStats b = TimedFind(parallel, nullptr);
    state.SetIterationTime(b.ns * 1e-9);
    seqNs += a.ns;
    parNs += b.ns;
    calls += b.calls;
  }
  state.counters["ns_per_eval"] = parNs / calls;
  state.counters["seq_ns_per_eval"] = seqNs / calls;
  state.counters["slowdown"] = parNs / seqNs;
  state.counters["off_caller"] =
      static_cast<double>(g_cheapOffCaller.load(std::memory_order_relaxed)) / calls;
  state.counters["target"] = 1.5;
}

// ---------------------------------------------------------------------------------------------
// The batch hook evaluating its points in a loop, against m_fun, both on the calling thread.

FunPtr g_hookObjective = nullptr;

void LoopBatch(const double* const* points, int count, int n, double* values, void*) {
  const FunPtr fun = g_hookObjective;
  // The hook's points are the searcher's own arrays; the objective only reads them.
  for (int i = 0; i < count; ++i) values[i] = fun(const_cast<double*>(points[i]), n);
}

void BM_BatchHook(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  const int steps = std::max(2, static_cast<int>(g_runNs / 20.0 / points / std::max(1, n / 4)));
  g_hookObjective = Sphere();
  CTovSearcher byFun;
  CTovSearcher byHook;
  double funNs = 0.0;
  double hookNs = 0.0;
  double calls = 0.0;
  for (auto _ : state) {
    Configure(byFun, Sphere(), 1, n, points, steps, 0);
    const RunStats a = TimedFind(byFun, nullptr);
    Configure(byHook, nullptr, 1, n, points, steps, 0);
    byHook.m_batchFun = LoopBatch;
    const RunStats b = TimedFind(byHook, nullptr);
    state.SetIterationTime(b.ns * 1e-9);
    funNs += a.ns;
    hookNs += b.ns;
    calls += b.calls;
    if (a.calls != b.calls) state.SkipWithError("the runs made different evaluations");
  }
  state.counters["hook_ns_per_eval"] = hookNs / calls;
  state.counters["fun_ns_per_eval"] = funNs / calls;
  state.counters["ratio"] = hookNs / funNs;
}

// ---------------------------------------------------------------------------------------------
// A record with m_yieldMs = 0: the posts (to a queue nobody drains, so it fills and then
// refuses), the record's stores and the stop test after every evaluation, against no record.

void BM_RecordNoPause(benchmark::State& state) {
  const int scenario = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int points = static_cast<int>(state.range(2));
  const int steps = std::max(2, static_cast<int>(g_runNs / 20.0 / points / std::max(1, n / 4)));
  CTovMessageQueue queue;  // 10000 messages, then every post is refused
  CTovEvent stop;
  CTovSearcher plain;
  CTovSearcher recorded;
  double plainNs = 0.0;
  double recordNs = 0.0;
  double calls = 0.0;
  double stepsRun = 0.0;
  for (auto _ : state) {
    Configure(plain, Sphere(), scenario, n, points, steps, 0);
    const RunStats a = TimedFind(plain, nullptr);
    Configure(recorded, Sphere(), scenario, n, points, steps, 0);
    recorded.m_yieldMs = 0;
    _ThreadInfo info{};
    info.hWnd = &queue;
    info.hStop = &stop;
    info.maxSteps = steps;
    info.maxPoints = points;
    const RunStats b = TimedFind(recorded, &info);
    state.SetIterationTime(b.ns * 1e-9);
    plainNs += a.ns;
    recordNs += b.ns;
    calls += b.calls;
    stepsRun += b.batches;
    if (a.calls != b.calls) state.SkipWithError("the runs made different evaluations");
  }
  state.counters["record_ns_per_eval"] = recordNs / calls;
  state.counters["plain_ns_per_eval"] = plainNs / calls;
  state.counters["ratio"] = recordNs / plainNs;
  state.counters["extra_ns_per_step"] = (recordNs - plainNs) / stepsRun;
  state.counters["queued"] = queue.Count();
}

void Register(bool quick) {
  const int iterations = quick ? 1 : g_iterations;
  const auto common = [iterations](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
  };
  common(benchmark::RegisterBenchmark("Speedup", BM_Speedup)->Apply(SpeedupArgs));
  common(benchmark::RegisterBenchmark("Reference", BM_Reference)->Apply(ReferenceArgs));
  common(benchmark::RegisterBenchmark("FreeRun", BM_FreeRun)->Apply(FreeRunArgs));
  common(benchmark::RegisterBenchmark("BreakEven", BM_Speedup)->Apply(BreakEvenArgs));
  common(benchmark::RegisterBenchmark("PoolBreakEven", BM_PoolBreakEven)->Apply(PoolBreakEvenArgs));
  // The cheap rows are short: more iterations.
  const int cheapIterations = quick ? 1 : 5 * g_iterations;
  const auto cheap = [cheapIterations](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(cheapIterations)->Unit(benchmark::kMillisecond);
  };
  cheap(benchmark::RegisterBenchmark("Cheap", BM_Cheap)
            ->ArgNames({"points", "threads"})
            ->Args({20, 8})
            ->Args({100, 8})
            ->Args({20, 15})
            ->Args({100, 15}));
  cheap(benchmark::RegisterBenchmark("BatchHook", BM_BatchHook)
            ->ArgNames({"n", "points"})
            ->Args({2, 20})
            ->Args({10, 20})
            ->Args({10, 100})
            ->Args({100, 20}));
  cheap(benchmark::RegisterBenchmark("RecordNoPause", BM_RecordNoPause)
            ->ArgNames({"scenario", "n", "points"})
            ->Args({0, 2, 20})
            ->Args({1, 2, 20})
            ->Args({1, 10, 20})
            ->Args({1, 10, 100})
            ->Args({2, 10, 20}));
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (quick) g_runNs = 2e6;
  Calibrate();
  char calibration[128];
  std::snprintf(calibration, sizeof calibration,
                "%.4f ns per iteration of the busy loop (1 us = %.0f iterations)", g_nsPerIteration,
                1000.0 / g_nsPerIteration);
  benchmark::AddCustomContext("busy loop", calibration);
  benchmark::AddCustomContext(
      "targets",
      "8 threads, scenario 1, 100 points: efficiency >= 0.9 at 10 us, >= 0.7 at 1 us; "
      "3 ns objective: m_threads 8 at most 1.5 x sequential");
  benchmark::AddCustomContext(
      "pairing",
      "every timed run is paired with its sequential counterpart; speedup = sequential time / "
      "timed time; ideal = what a perfect pool could give: each batch in rounds of as many "
      "points as threads, the line searches serial");
  Register(quick);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
