// Rank 0: hands a batch's points to the free workers one at a time and places each value by
// its point's index, so slow and fast points mix and the order of the answers never matters.
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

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

int Size(MPI_Comm comm) {
  int size = 0;
  Check(MPI_Comm_size(comm, &size), "MPI_Comm_size");
  return size;
}

// Alone in the communicator: rank 0 evaluates, with a worker's rules for a throwing objective.
void EvaluateHere(BatchContext& context, std::span<const double* const> points, int n,
                  std::span<double> values) {
  for (std::size_t i = 0; i < points.size() && !context.stop.stop_requested(); ++i) {
    ++context.evaluated;
    try {
      if (!context.local) throw std::logic_error("no objective");
      values[i] = context.local(std::span<const double>(points[i], static_cast<unsigned>(n)));
    } catch (...) {
      values[i] = std::numeric_limits<double>::quiet_NaN();
      ++context.failures;
    }
  }
}

}  // namespace

void Evaluate(BatchContext& context, std::span<const double* const> points, int n,
              std::span<double> values) {
  const int size = Size(context.comm);
  if (size < 2) {
    EvaluateHere(context, points, n, values);
    return;
  }
  std::deque<int> free;
  for (int rank = 1; rank < size; ++rank) free.push_back(rank);
  std::map<int, std::size_t> pending;  // busy worker -> the index of its point
  std::size_t next = 0;
  for (;;) {
    while (next < points.size() && !free.empty() && !context.stop.stop_requested()) {
      const int rank = free.front();
      free.pop_front();
      Check(MPI_Send(points[next], n, MPI_DOUBLE, rank, detail::kTagPoint, context.comm),
            "MPI_Send");
      pending.emplace(rank, next++);
    }
    if (pending.empty()) return;

    detail::Backoff backoff;
    MPI_Status status;
    int arrived = 0;
    for (;;) {
      Check(MPI_Iprobe(MPI_ANY_SOURCE, detail::kTagResult, context.comm, &arrived, &status),
            "MPI_Iprobe");
      if (arrived != 0) break;
      backoff.Wait();
    }
    double answer[detail::kResultDoubles];
    Check(MPI_Recv(answer, detail::kResultDoubles, MPI_DOUBLE, status.MPI_SOURCE,
                   detail::kTagResult, context.comm, MPI_STATUS_IGNORE),
          "MPI_Recv");
    const auto busy = pending.find(status.MPI_SOURCE);
    if (busy == pending.end()) throw std::runtime_error("tovsearch::mpi: an answer nobody asked");
    values[busy->second] = answer[0];
    ++context.evaluated;
    if (answer[1] != 0.0) ++context.failures;
    pending.erase(busy);
    free.push_back(status.MPI_SOURCE);
  }
}

void EvaluateBatch(const double* const* points, int count, int n, double* values, void* context) {
  Evaluate(*static_cast<BatchContext*>(context),
           std::span<const double* const>(points, static_cast<unsigned>(count)), n,
           std::span<double>(values, static_cast<unsigned>(count)));
}

void WorkerRelease::Release() {
  if (m_released) return;
  m_released = true;
  int size = 0;
  if (MPI_Comm_size(m_comm, &size) != MPI_SUCCESS) return;
  for (int rank = 1; rank < size; ++rank) {
    MPI_Send(nullptr, 0, MPI_BYTE, rank, detail::kTagStop, m_comm);
  }
}

}  // namespace tovsearch::mpi
