// The MPI evaluator's costs, run by hand under mpiexec (docs/performance.md, "MPI evaluation"):
//
//   mpi_bench run sleep|spin SCENARIO [THREADS]
//                                       (any rank count) one table row: the speed-up of a run
//                                       whose objective sleeps or busy-waits 1 ms, 100 points a
//                                       step, against the ideal (R - 1) x THREADS + 1 (each
//                                       other rank evaluates THREADS at once, rank 0 one point
//                                       once the others hold all they may)
//   mpi_bench hybrid [LANES LINE]       (any rank count) one row: a default Minimize run of the
//                                       1 ms busy-wait, n = 10, budget 20,000, with
//                                       polish_lanes LANES and line_points LINE (0 and 0 by
//                                       default: chosen by the run), against the ideal
//                                       evaluations / R ms (rank 0 evaluates too), the
//                                       bound of whole rounds of R points, the rounds and
//                                       the seconds of the search's own work
//   mpi_bench roundtrip                 (2 ranks) one remote evaluation against a local call
//   mpi_bench throughput                (any rank count) answers per second rank 0 can collect
//                                       when the objective costs nothing: the master's limit
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/mpi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Sphere(std::span<const double> x) {
  double sum = 0.0;
  for (const double v : x) sum += v * v;
  return sum;
}

double Sleepy(std::span<const double> x) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Sphere(x);
}

double Busy(std::span<const double> x) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1);
  while (Clock::now() < end) {
  }
  return Sphere(x);
}

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int Size() {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

// The mean time of one local call, for the sequential time of a run.
double LocalCall(const tovsearch::mpi::Objective& f, int calls) {
  const std::vector<double> x{0.5, 0.5};
  volatile double sink = 0.0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) sink = sink + f(x);
  return Seconds(start) / calls;
}

// A whole run, as tovsearch::mpi::Minimize makes it, counting the points evaluated in batches
// of one (the line search's), which no rank count speeds up, and the rounds of whole points the
// batches need at best (a batch of 100 on 14 workers takes 8 rounds, not 7.14): the bound.
void Run(const tovsearch::mpi::Objective& f, const char* name, int scenario, int threads) {
  const std::vector<tovsearch::Bound> box{{-5, 5}, {-5, 5}};
  tovsearch::Options o;
  o.points = 100;
  o.max_evaluations = 2000;
  o.polish = false;
  o.restarts = 0;
  o.search_tolerance = 0;
  o.seed = 1;
  o.scenario = scenario;

  if (Rank() != 0) {
    MPI_Barrier(MPI_COMM_WORLD);
    tovsearch::mpi::Serve(f, MPI_COMM_WORLD, threads);
    return;
  }
  const double local = LocalCall(f, 200);
  MPI_Barrier(MPI_COMM_WORLD);
  tovsearch::mpi::WorkerRelease release;
  tovsearch::mpi::BatchContext context;
  context.comm = release.comm();
  context.local = f;
  context.worker_threads = threads;
  // Rank 0 evaluates a point of its own once every worker holds all it may.
  const int workers = (Size() - 1) * threads + 1;
  long long serial = 0;
  long long rounds = 0;
  const Clock::time_point start = Clock::now();
  const tovsearch::Result r = tovsearch::MinimizeBatch(
      [&](std::span<const double* const> points, int n, std::span<double> values) {
        if (points.size() == 1) ++serial;
        rounds += (static_cast<long long>(points.size()) + workers - 1) / workers;
        tovsearch::mpi::Evaluate(context, points, n, values);
      },
      box, o);
  const double seconds = Seconds(start);
  release.Release();

  const double speedUp = static_cast<double>(r.evaluations) * local / seconds;
  const double share = static_cast<double>(serial) / static_cast<double>(r.evaluations);
  const double bound = static_cast<double>(r.evaluations) / static_cast<double>(rounds * workers);
  std::printf("| %d × %d | %s | %d | %lld | %.1f%% | %.3f | %.2f | %d | %.2f | %.2f |\n", Size(),
              threads, name, scenario, r.evaluations, 100.0 * share, seconds, speedUp, workers,
              speedUp / workers, bound);
}

// A whole default run (n = 10, budget 20,000, the 1 ms busy-wait) under tovsearch::mpi::Minimize
// with the widths of the rounds outside the steps given (0: chosen by the run): wall time
// against the ideal, evaluations x 1 ms / ranks, since rank 0 evaluates beside the workers.
void Hybrid(int lanes, int line) {
  const std::vector<tovsearch::Bound> box(10, tovsearch::Bound{-5.12, 5.12});
  tovsearch::Options o;
  o.max_evaluations = 20000;
  o.seed = 12345;
  o.polish_lanes = lanes;
  o.line_points = line;
  const Clock::time_point start = Clock::now();
  const tovsearch::Result r = tovsearch::mpi::Minimize(Busy, box, o);
  const double seconds = Seconds(start);
  if (Rank() != 0) return;
  const double ideal = static_cast<double>(r.evaluations) * 1e-3 / Size();
  // The bound whole points allow: the same run again, sequentially and without the wait (the
  // values are Busy's), counting the rounds of R points its batches need at best.
  long long rounds = 0;
  const int ranks = Size();
  const Clock::time_point replay = Clock::now();
  tovsearch::MinimizeBatch(
      [&rounds, ranks](std::span<const double* const> points, int n, std::span<double> values) {
        rounds += (static_cast<long long>(points.size()) + ranks - 1) / ranks;
        for (std::size_t i = 0; i < points.size(); ++i) {
          values[i] = Sphere(std::span<const double>(points[i], static_cast<unsigned>(n)));
        }
      },
      box, o);
  const double own = Seconds(replay);  // the search's own work, which the ranks do not share
  const double bound = static_cast<double>(r.evaluations) / static_cast<double>(rounds * ranks);
  std::printf("| %d | %d | %d | %lld | %.2f | %.2f | %.2f | %.2f | %lld | %.2f | %.6g |\n", Size(),
              lanes, line, r.evaluations, seconds, ideal, ideal / seconds, bound, rounds, own,
              r.value);
}

// Rank 0 evaluates `points` through the evaluator `calls` times while the other ranks serve;
// returns the seconds of one call on rank 0, 0 on the others.
double TimedEvaluate(std::span<const double* const> points, int n, int calls) {
  MPI_Barrier(MPI_COMM_WORLD);
  if (Rank() != 0) {
    tovsearch::mpi::Serve(Sphere);
    return 0.0;
  }
  tovsearch::mpi::WorkerRelease release;
  tovsearch::mpi::BatchContext context;
  context.comm = release.comm();
  context.local = Sphere;
  std::vector<double> values(points.size());
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) tovsearch::mpi::Evaluate(context, points, n, values);
  return Seconds(start) / calls;
}

// One point to one worker and its value back, as a line search step sees it, against MPI's own
// blocking ping-pong of the same messages and a local call through std::function.
void RoundTrip() {
  constexpr int kTrips = 20000;
  constexpr int kN = 10;
  if (Size() != 2) {
    if (Rank() == 0) std::fprintf(stderr, "mpi_bench roundtrip: run it on 2 ranks\n");
    return;
  }
  std::vector<double> x(kN, 0.5);
  double answer[2] = {0.0, 0.0};
  // MPI alone: blocking send and receive on both sides (OpenMPI spins in them).
  MPI_Barrier(MPI_COMM_WORLD);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kTrips; ++i) {
    if (Rank() == 0) {
      MPI_Send(x.data(), kN, MPI_DOUBLE, 1, 7, MPI_COMM_WORLD);
      MPI_Recv(answer, 2, MPI_DOUBLE, 1, 8, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    } else {
      MPI_Recv(x.data(), kN, MPI_DOUBLE, 0, 7, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      answer[0] = Sphere(x);
      MPI_Send(answer, 2, MPI_DOUBLE, 0, 8, MPI_COMM_WORLD);
    }
  }
  const double raw = Seconds(start) / kTrips;

  // The evaluator: Evaluate with a batch of one on rank 0, Serve on the worker.
  const double* points[1] = {x.data()};
  const double trip = TimedEvaluate(points, kN, kTrips);
  if (Rank() != 0) return;

  const std::function<double(std::span<const double>)> f = Sphere;
  const double local = LocalCall(f, 1000000);
  std::printf("| one local call (std::function, n = %d) | %.3f us |\n", kN, local * 1e6);
  std::printf("| MPI blocking ping-pong, same messages | %.2f us |\n", raw * 1e6);
  std::printf("| tovsearch::mpi::Evaluate, batch of one | %.2f us |\n", trip * 1e6);
}

// Batches of 100 points that cost nothing: what rank 0 collects per second is its own limit.
void Throughput() {
  constexpr int kBatches = 2000;
  constexpr int kPoints = 100;
  constexpr int kN = 10;
  std::vector<double> coordinates(kPoints * kN, 0.5);
  std::vector<const double*> points(kPoints);
  for (int i = 0; i < kPoints; ++i) points[i] = &coordinates[i * kN];
  const double perBatch = TimedEvaluate(points, kN, kBatches);
  if (Rank() != 0) return;
  const double rate = kPoints / perBatch;
  std::printf("| %d | %d | %.0f | %.2f us |\n", Size(), Size() - 1, rate, 1e6 / rate);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;  // funnelled: THREADS evaluate on threads of their own
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const std::string mode = argc > 1 ? argv[1] : "";
  int status = 0;
  if (mode == "run" && (argc == 4 || argc == 5)) {
    const bool spin = std::strcmp(argv[2], "spin") == 0;
    Run(spin ? tovsearch::mpi::Objective(Busy) : tovsearch::mpi::Objective(Sleepy),
        spin ? "busy 1 ms" : "sleep 1 ms", std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 1);
  } else if (mode == "hybrid" && (argc == 2 || argc == 4)) {
    Hybrid(argc == 4 ? std::atoi(argv[2]) : 0, argc == 4 ? std::atoi(argv[3]) : 0);
  } else if (mode == "roundtrip") {
    RoundTrip();
  } else if (mode == "throughput") {
    Throughput();
  } else {
    if (Rank() == 0) {
      std::fprintf(stderr,
                   "usage: mpi_bench run sleep|spin SCENARIO [THREADS] | hybrid [LANES LINE] | "
                   "roundtrip | throughput\n");
    }
    status = 2;
  }
  MPI_Finalize();
  return status;
}
