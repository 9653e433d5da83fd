// The one call of every rank: rank 0 searches, the others serve it.
#include <algorithm>
#include <string>
#include <thread>

#include "tovsearch/mpi.h"

namespace tovsearch::mpi {

namespace {

// Options::threads as the points one worker evaluates at once.
int WorkerThreads(int threads) {
  if (threads == -1) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, threads);
}

}  // namespace

Result Minimize(Objective f, std::span<const Bound> bounds, const Options& options, MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  if (rank != 0) {
    const long long served = Serve(f, comm, WorkerThreads(options.threads));
    Result result;
    result.message = "served " + std::to_string(served) + " evaluations for rank 0";
    return result;
  }
  // The workers duplicate `comm` as they enter Serve, rank 0 here.
  WorkerRelease release(comm);
  BatchContext context;
  context.comm = release.comm();
  context.local = f;
  context.stop = options.stop;
  context.worker_threads = WorkerThreads(options.threads);
  Result result = MinimizeCountedBatch(
      [&context](std::span<const double* const> points, int n, std::span<double> values) {
        return Evaluate(context, points, n, values);
      },
      bounds, options);
  if (context.failures > 0) {
    result.message += "; " + std::to_string(context.failures) + " evaluations failed";
  }
  return result;
}

}  // namespace tovsearch::mpi
