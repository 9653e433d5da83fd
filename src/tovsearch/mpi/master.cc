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

// One point on rank 0, with a worker's rules for a throwing objective.
void EvaluateOneHere(BatchContext& context, const double* point, int n, double* value) {
  ++context.evaluated;
  bool failed = false;
  *value = detail::ValueOrNaN(context.local,
                              std::span<const double>(point, static_cast<unsigned>(n)), &failed);
  if (failed) ++context.failures;
}

// Alone in the communicator: rank 0 evaluates every point.
std::size_t EvaluateHere(BatchContext& context, std::span<const double* const> points, int n,
                         std::span<double> values) {
  std::size_t i = 0;
  for (; i < points.size() && !context.stop.stop_requested(); ++i) {
    EvaluateOneHere(context, points[i], n, &values[i]);
  }
  return i;
}

// A batch shared between the workers and rank 0. Each worker evaluates up to `threads` points at
// once and, while the batch has plenty left, holds one more in its queue, so it starts the next
// the moment it answers, however late rank 0 wakes to collect the answer. The last points go to
// whichever worker has room, so the batch still ends in balance.
//
// Given a local objective, rank 0 takes the next point itself once every worker holds all it
// may, and counts as one more place for a point in "plenty": a round of as many points as ranks
// takes one point-time. With one thread a worker, its queued point covers rank 0's evaluation;
// with more, one queued point covers only part of it, so rank 0 then evaluates only at a
// batch's end, where the workers hold no queued point.
class SharedBatch {
 public:
  SharedBatch(BatchContext& context, std::span<const double* const> points, int n,
              std::span<double> values, int size)
      : m_context(context),
        m_points(points),
        m_n(n),
        m_values(values),
        m_size(size),
        m_threads(static_cast<std::size_t>(std::max(1, context.worker_threads))),
        m_here(static_cast<bool>(context.local)),
        m_capacity(static_cast<std::size_t>(size - 1) * m_threads + (m_here ? 1 : 0)),
        m_held(static_cast<unsigned>(size), 0),
        m_answers(static_cast<unsigned>(size), 0),
        m_due(static_cast<unsigned>(size), 0),
        m_message(static_cast<unsigned>(n) + 1) {}

  std::size_t Run() {
    for (;;) {
      HandOut();
      if (MayEvaluateHere()) {
        // Who is busy now: rank 0 ends its point a little before the workers end theirs.
        for (int rank = 1; rank < m_size; ++rank) {
          const auto r = static_cast<unsigned>(rank);
          m_due[r] = m_answers[r] + (m_held[r] > 0 ? 1 : 0);
        }
        EvaluateOneHere(m_context, m_points[m_next], m_n, &m_values[m_next]);
        ++m_next;
        while (Collect(false)) {
        }
        continue;
      }
      // Points go out in order, and every one out is collected: those evaluated are the first.
      if (m_outstanding == 0) return m_next;
      Collect(true);
    }
  }

 private:
  bool Left() const { return m_next < m_points.size() && !m_context.stop.stop_requested(); }
  bool Plenty() const { return m_points.size() - m_next >= m_capacity; }

  // Every worker up to `threads` points, then one queued point more while the batch has plenty.
  void HandOut() {
    for (std::size_t depth = 1; depth <= m_threads + 1; ++depth) {
      for (int rank = 1; rank < m_size; ++rank) {
        if (!Left()) return;
        if (depth > m_threads && !Plenty()) return;
        if (m_held[static_cast<unsigned>(rank)] < depth) Send(rank);
      }
    }
  }

  // Called after HandOut: a point left means every worker holds all it may. Rank 0 first waits
  // for an answer from every worker busy when its last point began: those points end just after
  // rank 0's, and with the workers taken for busy still, rank 0 would leave their queues empty
  // and take, one after another, the points they are about to be free for. With several threads
  // a worker, one queued point covers only part of rank 0's, so rank 0 evaluates only where
  // none is queued.
  bool MayEvaluateHere() const {
    if (!m_here || !Left() || (m_threads > 1 && Plenty())) return false;
    for (int rank = 1; rank < m_size; ++rank) {
      if (m_answers[static_cast<unsigned>(rank)] < m_due[static_cast<unsigned>(rank)]) {
        return false;
      }
    }
    return true;
  }

  void Send(int rank) {
    std::copy(m_points[m_next], m_points[m_next] + m_n, m_message.begin());
    m_message[static_cast<unsigned>(m_n)] = static_cast<double>(m_next);
    Check(MPI_Send(m_message.data(), m_n + 1, MPI_DOUBLE, rank, detail::kTagPoint, m_context.comm),
          "MPI_Send");
    ++m_held[static_cast<unsigned>(rank)];
    ++m_next;
    ++m_outstanding;
  }

  // Places one answer by its point's index; with `wait`, polls until one comes, else returns
  // false when none is there.
  bool Collect(bool wait) {
    if (m_outstanding == 0) return false;
    detail::Backoff backoff;
    MPI_Status status;
    int arrived = 0;
    for (;;) {
      Check(MPI_Iprobe(MPI_ANY_SOURCE, detail::kTagResult, m_context.comm, &arrived, &status),
            "MPI_Iprobe");
      if (arrived != 0) break;
      if (!wait) return false;
      backoff.Wait();
    }
    double answer[detail::kResultDoubles];
    Check(MPI_Recv(answer, detail::kResultDoubles, MPI_DOUBLE, status.MPI_SOURCE,
                   detail::kTagResult, m_context.comm, MPI_STATUS_IGNORE),
          "MPI_Recv");
    std::size_t& busy = m_held[static_cast<unsigned>(status.MPI_SOURCE)];
    const double index = answer[2];
    // Rank 0's own points are never sent, so an answer for one is as foreign as any other.
    if (busy == 0 || !(index >= 0.0 && index < static_cast<double>(m_next))) {
      throw std::runtime_error("tovsearch::mpi: an answer nobody asked for, from rank " +
                               std::to_string(status.MPI_SOURCE));
    }
    m_values[static_cast<std::size_t>(index)] = answer[0];
    --busy;
    ++m_answers[static_cast<unsigned>(status.MPI_SOURCE)];
    --m_outstanding;
    ++m_context.evaluated;
    if (answer[1] != 0.0) ++m_context.failures;
    return true;
  }

  BatchContext& m_context;
  std::span<const double* const> m_points;
  int m_n;
  std::span<double> m_values;
  int m_size;
  std::size_t m_threads;
  bool m_here;             // rank 0 evaluates too
  std::size_t m_capacity;  // points the workers, and rank 0 when it evaluates, take at once
  std::vector<std::size_t> m_held;   // points out, per rank
  std::vector<long long> m_answers;  // answers collected, per rank
  std::vector<long long> m_due;      // answers each rank owes before rank 0's next point
  std::vector<double> m_message;
  std::size_t m_next = 0;  // the next point to hand out or evaluate here
  std::size_t m_outstanding = 0;
};

}  // namespace

std::size_t Evaluate(BatchContext& context, std::span<const double* const> points, int n,
                     std::span<double> values) {
  if (context.comm == MPI_COMM_NULL) {
    throw std::invalid_argument(
        "tovsearch::mpi::Evaluate: BatchContext::comm is not set (use WorkerRelease::comm())");
  }
  const int size = Size(context.comm);
  if (size < 2) return EvaluateHere(context, points, n, values);
  return SharedBatch(context, points, n, values, size).Run();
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
