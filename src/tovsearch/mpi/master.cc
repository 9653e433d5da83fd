// Rank 0: hands a batch's points to the workers as they free up and places each value by its
// point's index, so slow and fast points mix and the order of the answers never matters.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/mpi.h"
#include "tovsearch/mpi/protocol.h"

namespace tovsearch::mpi {

namespace {

using detail::Check;

int Size(MPI_Comm comm) {
  int size = 0;
  Check(MPI_Comm_size(comm, &size), "MPI_Comm_size");
  return size;
}

// Alone in the communicator: rank 0 evaluates, with a worker's rules for a throwing objective.
std::size_t EvaluateHere(BatchContext& context, std::span<const double* const> points, int n,
                         std::span<double> values) {
  std::size_t i = 0;
  for (; i < points.size() && !context.stop.stop_requested(); ++i) {
    ++context.evaluated;
    bool failed = false;
    values[i] = detail::ValueOrNaN(
        context.local, std::span<const double>(points[i], static_cast<unsigned>(n)), &failed);
    if (failed) ++context.failures;
  }
  return i;
}

}  // namespace

std::size_t Evaluate(BatchContext& context, std::span<const double* const> points, int n,
                     std::span<double> values) {
  if (context.comm == MPI_COMM_NULL) {
    throw std::invalid_argument(
        "tovsearch::mpi::Evaluate: BatchContext::comm is not set (use WorkerRelease::comm())");
  }
  const int size = Size(context.comm);
  if (size < 2) return EvaluateHere(context, points, n, values);
  // Each worker evaluates up to `threads` points at once and, while the batch has plenty left,
  // holds one more in its queue, so it starts the next the moment it answers, however late rank
  // 0 wakes to collect the answer. The last points go to whichever worker has room, so the batch
  // still ends in balance.
  const std::size_t threads = static_cast<std::size_t>(std::max(1, context.worker_threads));
  const std::size_t capacity = static_cast<std::size_t>(size - 1) * threads;
  std::vector<std::size_t> held(static_cast<unsigned>(size), 0);
  std::vector<double> message(static_cast<unsigned>(n) + 1);
  std::size_t next = 0;
  std::size_t outstanding = 0;
  const auto handOut = [&](int rank) {
    std::copy(points[next], points[next] + n, message.begin());
    message[static_cast<unsigned>(n)] = static_cast<double>(next);
    Check(MPI_Send(message.data(), n + 1, MPI_DOUBLE, rank, detail::kTagPoint, context.comm),
          "MPI_Send");
    ++held[static_cast<unsigned>(rank)];
    ++next;
    ++outstanding;
  };
  for (;;) {
    for (std::size_t depth = 1; depth <= threads + 1; ++depth) {
      for (int rank = 1; rank < size; ++rank) {
        if (next >= points.size() || context.stop.stop_requested()) break;
        if (depth > threads && points.size() - next < capacity) break;
        if (held[static_cast<unsigned>(rank)] < depth) handOut(rank);
      }
    }
    // Points go out in order, and every one out is collected: those evaluated are the first.
    if (outstanding == 0) return next;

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
    std::size_t& busy = held[static_cast<unsigned>(status.MPI_SOURCE)];
    const double index = answer[2];
    if (busy == 0 || !(index >= 0.0 && index < static_cast<double>(next))) {
      throw std::runtime_error("tovsearch::mpi: an answer nobody asked for, from rank " +
                               std::to_string(status.MPI_SOURCE));
    }
    values[static_cast<std::size_t>(index)] = answer[0];
    --busy;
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

WorkerRelease::WorkerRelease(MPI_Comm comm) { Check(MPI_Comm_dup(comm, &m_comm), "MPI_Comm_dup"); }

WorkerRelease::~WorkerRelease() {
  Release();
  MPI_Comm_free(&m_comm);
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
