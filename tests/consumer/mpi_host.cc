// An MPI host built with pkg-config's flags for tovsearch_mpi: every rank calls Minimize, rank 0
// searches and the other ranks evaluate.
#include <tovsearch/mpi.h>

#include <cstdio>
#include <span>
#include <vector>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  const std::vector<tovsearch::Bound> box{{-5.0, 5.0}, {-5.0, 5.0}};
  tovsearch::Options options;
  options.seed = 1;
  options.max_evaluations = 300;
  const auto sphere = [](std::span<const double> x) { return x[0] * x[0] + x[1] * x[1]; };
  const tovsearch::Result r = tovsearch::mpi::Minimize(sphere, box, options);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) std::printf("%lld evaluations\n", r.evaluations);
  MPI_Finalize();
  return rank == 0 && r.evaluations != options.max_evaluations ? 1 : 0;
}
