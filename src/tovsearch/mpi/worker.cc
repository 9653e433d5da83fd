// A worker: evaluates the points rank 0 sends, in the order they came, until rank 0 says stop.
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/mpi.h"
#include "tovsearch/mpi/protocol.h"

namespace tovsearch::mpi {

namespace {

void Check(int status, const char* call) {
  if (status != MPI_SUCCESS) {
    throw std::runtime_error(std::string("tovsearch::mpi: ") + call + " failed (" +
                             std::to_string(status) + ")");
  }
}

}  // namespace

long long Serve(const Objective& f, MPI_Comm comm) {
  std::vector<double> x;
  long long served = 0;
  detail::Backoff backoff;
  for (;;) {
    MPI_Status status;
    int arrived = 0;
    Check(MPI_Iprobe(detail::kMaster, MPI_ANY_TAG, comm, &arrived, &status), "MPI_Iprobe");
    if (arrived == 0) {
      backoff.Wait();
      continue;
    }
    backoff.Reset();
    if (status.MPI_TAG == detail::kTagStop) {
      Check(MPI_Recv(nullptr, 0, MPI_BYTE, detail::kMaster, detail::kTagStop, comm,
                     MPI_STATUS_IGNORE),
            "MPI_Recv");
      return served;
    }
    int n = 0;
    Check(MPI_Get_count(&status, MPI_DOUBLE, &n), "MPI_Get_count");
    x.resize(static_cast<unsigned>(n));
    Check(
        MPI_Recv(x.data(), n, MPI_DOUBLE, detail::kMaster, status.MPI_TAG, comm, MPI_STATUS_IGNORE),
        "MPI_Recv");
    // A failure travels back as data: rank 0 decides what it means for the run.
    double answer[detail::kResultDoubles] = {std::numeric_limits<double>::quiet_NaN(), 1.0};
    try {
      if (!f) throw std::logic_error("no objective");
      answer[0] = f(x);
      answer[1] = 0.0;
    } catch (...) {
      answer[0] = std::numeric_limits<double>::quiet_NaN();
      answer[1] = 1.0;
    }
    ++served;
    Check(MPI_Send(answer, detail::kResultDoubles, MPI_DOUBLE, detail::kMaster, detail::kTagResult,
                   comm),
          "MPI_Send");
  }
}

}  // namespace tovsearch::mpi
