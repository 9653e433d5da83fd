// Speed-up of tovsearch::mpi::Minimize with an objective that sleeps 1 ms: run under
// `mpiexec -np R`; rank 0 prints one table row against the ideal R - 1 (rank 0 only hands out
// points). The plain search with 100 points per step, so every batch has 100 points.
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tovsearch/mpi.h"

namespace {

double Sleepy(std::span<const double> x) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return x[0] * x[0] + x[1] * x[1];
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const std::vector<tovsearch::Bound> box{{-5, 5}, {-5, 5}};
  tovsearch::Options o;
  o.points = 100;
  o.max_evaluations = 2000;
  o.polish = false;
  o.restarts = 0;
  o.search_tolerance = 0;
  o.seed = 1;
  if (argc > 1) o.scenario = std::atoi(argv[1]);

  // One evaluation here, for the sequential time of the same run.
  double local = 0;
  if (rank == 0) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) Sleepy(std::vector<double>{0.5, 0.5});
    local = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 200;
  }
  MPI_Barrier(MPI_COMM_WORLD);
  const auto start = std::chrono::steady_clock::now();
  const tovsearch::Result r = tovsearch::mpi::Minimize(Sleepy, box, o);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rank == 0) {
    const double speedUp = static_cast<double>(r.evaluations) * local / seconds;
    const int ideal = size > 1 ? size - 1 : 1;
    std::printf("| %d | %lld | %.3f | %.2f | %d | %.2f |\n", size, r.evaluations, seconds, speedUp,
                ideal, speedUp / ideal);
  }
  MPI_Finalize();
  return 0;
}
