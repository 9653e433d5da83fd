// What a checkpoint costs: one save (temporary file, write, fsync, rename, fsync of the
// directory) and one load on this machine's disk, and whole Minimize runs without checkpoints,
// with the default interval and with a save after every step, timed in pairs.
//
//   tovsearch_bench_checkpoint [--dir DIR] [benchmark flags]   (DIR: where the files go, ".")
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/minimize.h"
#include "tovsearch/tovsearch.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_dir = ".";

std::string File(const char* name) {
  return g_dir + "/" + name + "." + std::to_string(getpid()) + ".checkpoint";
}

double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += (x[j] - 1.0) * (x[j] - 1.0);
  return sum;
}

// A searcher stopped at a step boundary, with n arguments and `points` points a step.
void Prepare(CTovSearcher& s, int n, int points) {
  for (int j = 0; j < n; ++j) s.AddArg(-4.0, 6.0);
  s.m_fun = Sphere;
  s.m_scenario = 2;
  s.m_maxPoints = points;
  s.m_maxSteps = 5;
  s.m_seed = 7;
  s.m_log = 0;
  s.Find(nullptr);
}

long FileBytes(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return -1;
  std::fseek(f, 0, SEEK_END);
  const long bytes = std::ftell(f);
  std::fclose(f);
  return bytes;
}

void BM_Save(benchmark::State& state) {
  CTovSearcher s;
  Prepare(s, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string file = File("save");
  for (auto _ : state) tovsearch::SaveCheckpoint(s, file);
  state.counters["bytes"] = static_cast<double>(FileBytes(file));
  std::remove(file.c_str());
}

void BM_Load(benchmark::State& state) {
  CTovSearcher s;
  Prepare(s, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string file = File("load");
  tovsearch::SaveCheckpoint(s, file);
  CTovSearcher loaded;
  for (auto _ : state) tovsearch::LoadCheckpoint(loaded, file);
  std::remove(file.c_str());
}

// One Minimize run of the 10-argument sphere; range(0): -1 no checkpoint, 0 a save after every
// step, else the interval in seconds. Each iteration times the run and the same run without
// checkpoints, one after the other, so that both see the same machine.
void BM_Run(benchmark::State& state) {
  const std::vector<tovsearch::Bound> box(10, tovsearch::Bound{-4.0, 6.0});
  const auto f = [](std::span<const double> x) {
    double sum = 0.0;
    for (const double v : x) sum += (v - 1.0) * (v - 1.0);
    return sum;
  };
  tovsearch::Options plain;
  plain.seed = 3;
  plain.max_evaluations = 200000;
  tovsearch::Options saving = plain;
  if (state.range(0) >= 0) {
    saving.checkpoint_file = File("run");
    saving.checkpoint_every_seconds = static_cast<double>(state.range(0));
  }
  double plainSeconds = 0.0;
  double savingSeconds = 0.0;
  double steps = 0.0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(tovsearch::Minimize(f, box, plain));
    plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const tovsearch::Result r = tovsearch::Minimize(f, box, saving);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    savingSeconds += seconds;
    steps += r.steps;
    state.SetIterationTime(seconds);
  }
  if (!saving.checkpoint_file.empty()) std::remove(saving.checkpoint_file.c_str());
  state.counters["overhead"] = savingSeconds / plainSeconds - 1.0;
  state.counters["us_per_step"] = (savingSeconds - plainSeconds) / steps * 1e6;
  state.counters["steps"] = steps / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_Save)->ArgsProduct({{2, 10, 100}, {20, 100}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->ArgsProduct({{2, 10, 100}, {20, 100}})->Unit(benchmark::kMicrosecond);
// -1 against itself is the noise floor of the pairing.
BENCHMARK(BM_Run)->Arg(-1)->Arg(10)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run)->Arg(0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      g_dir = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::AddCustomContext("files in", g_dir);
  benchmark::AddCustomContext(
      "targets", "with the default interval (10 s) a checkpoint costs under 1% of a run");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
