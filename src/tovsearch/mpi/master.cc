// Rank 0: hands a batch's points to the workers as they free up and places each value by its
// point's index, so slow and fast points mix and the order of the answers never matters.
#include <deque>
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
  // Each worker holds up to two points while the batch has plenty left: one it evaluates and
  // one waiting in its queue, so it starts the next the moment it answers, however late rank 0
  // wakes to collect the answer. The last points go one at a time to whichever worker is empty,
  // so the batch still ends in balance. MPI keeps one sender's messages in order, so a worker's
  // answers come back in the order of its points.
  const int workers = size - 1;
  std::vector<std::deque<std::size_t>> held(static_cast<unsigned>(size));
  std::size_t next = 0;
  std::size_t outstanding = 0;
  const auto handOut = [&](int rank) {
    Check(MPI_Send(points[next], n, MPI_DOUBLE, rank, detail::kTagPoint, context.comm), "MPI_Send");
    held[static_cast<unsigned>(rank)].push_back(next++);
    ++outstanding;
  };
  for (;;) {
    for (std::size_t depth = 1; depth <= detail::kHeldPoints; ++depth) {
      for (int rank = 1; rank < size; ++rank) {
        const bool plenty = points.size() - next >= static_cast<std::size_t>(workers);
        if (next >= points.size() || context.stop.stop_requested()) break;
        if (depth > 1 && !plenty) break;
        if (held[static_cast<unsigned>(rank)].size() < depth) handOut(rank);
      }
    }
    if (outstanding == 0) return;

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
    auto& queue = held[static_cast<unsigned>(status.MPI_SOURCE)];
    if (queue.empty()) throw std::runtime_error("tovsearch::mpi: an answer nobody asked");
    values[queue.front()] = answer[0];
    queue.pop_front();
    --outstanding;
    ++context.evaluated;
    if (answer[1] != 0.0) ++context.failures;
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
