// Evaluation over MPI: rank 0 runs the search, every other rank of the communicator evaluates
// the points rank 0 hands out, one point per message, to whichever rank is free. While a batch
// has at least one point per worker left, each worker also holds its next point in its queue, so
// it goes on the moment it answers; the last points of a batch go one at a time. The values are
// placed by point index, so a seed gives the result of a sequential run for any number of ranks.
//
//   int main(int argc, char** argv) {
//     MPI_Init(&argc, &argv);
//     tovsearch::Result r = tovsearch::mpi::Minimize(f, box, options);  // on every rank
//     MPI_Finalize();
//   }
//
// Rank 0 evaluates too, one point at a time, once every worker holds all it may (its running
// points and, while the batch has plenty left, its queued one) and every worker busy when rank
// 0's last point began has answered since. So a round of as many points as ranks takes one
// point-time (a round of 8 on 8 ranks, not two), and a worker does not wait for rank 0
// meanwhile, its queued point covering rank 0's. With several threads a worker (one queued point
// covers only part of rank 0's), rank 0 evaluates only at a batch's end, where no point is
// queued. Alone in its communicator it evaluates every point itself.
//
// Waits poll instead of using MPI's blocking calls, which spin a core in OpenMPI for as long as
// they wait: for the first millisecond of a wait a rank yields between polls (an answer is seen
// within a microsecond or two), then it sleeps with a back-off capped at 100 us, so a rank idle
// for longer (during a line search, between runs) takes next to no CPU.
//
// A worker that dies ends the job (MPI's default error handler); nothing of the run survives.
//
// Thread-safety: the calls of one rank must come from one thread at a time (MPI_Init_thread
// with MPI_THREAD_SERIALIZED at least when that is not the main thread).
#ifndef TOVSEARCH_MPI_H_
#define TOVSEARCH_MPI_H_

#include <mpi.h>

#include <functional>
#include <span>
#include <stop_token>

#include "tovsearch/export.h"
#include "tovsearch/minimize.h"

namespace tovsearch::mpi {

using Objective = std::function<double(std::span<const double>)>;

// Called on every rank with the same bounds and options. Rank 0 runs MinimizeBatch with the
// evaluations made by the other ranks and its own, and returns its result; Result::message ends
// with "; N evaluations failed" when an objective threw on any rank (those points count as NaN).
// Every other rank serves evaluations of f and returns, once rank 0 is done (also when it
// threw), a Result with EndState::NotRun. Options::threads is the number of points each worker
// evaluates at once, on threads of its own (0 or 1: one, on the calling thread; -1: the
// worker's hardware threads): for ranks with cores to spare; f must then be thread-safe.
// Options::stop hands out no further point; the run ends once the points out are back (up to
// threads + 1 a worker). The run talks on a duplicate of `comm` of its own, freed at its end, so
// messages the host sends on `comm` before, during or after it stay the host's.
TOVSEARCH_EXPORT Result Minimize(Objective f, std::span<const Bound> bounds, const Options& options,
                                 MPI_Comm comm = MPI_COMM_WORLD);

// Rank 0's side of a batch, for a host of its own (a CTovSearcher with m_batchFun =
// EvaluateBatch and m_context = &context, or MinimizeBatch through Evaluate).
struct BatchContext {
  MPI_Comm comm = MPI_COMM_NULL;  // WorkerRelease::comm(): the communicator the workers serve on
  int worker_threads = 1;         // points a worker evaluates at once: the threads of its Serve
  Objective local;                // rank 0's own evaluations (see above); when empty, rank 0
                                  // only hands out (and alone, every point fails)
  std::stop_token stop;           // once requested, no new point is handed out (the rest stay NaN);
                                  // the points the workers hold are still evaluated and collected
  long long failures = 0;         // points whose objective threw (their value is NaN), added up
  long long evaluated = 0;        // points evaluated, added up
};

// Evaluates points[i] (n coordinates each) into values[i], on the workers and with context.local
// on rank 0, and returns how many of them, from the first, it evaluated: all, unless
// context.stop cut the batch short (the answer MinimizeCountedBatch takes). Throws
// std::invalid_argument when context.comm is not set, std::runtime_error on an MPI failure
// (which MPI's default error handler makes fatal first).
TOVSEARCH_EXPORT std::size_t Evaluate(BatchContext& context, std::span<const double* const> points,
                                      int n, std::span<double> values);

// The same with CTovSearcher's batch signature; `context` is a BatchContext. The values of points
// a stop left unevaluated stay as they came.
TOVSEARCH_EXPORT void EvaluateBatch(const double* const* points, int count, int n, double* values,
                                    void* context);

// A worker's side: evaluates the points rank 0 sends until it sends stop; returns the number of
// points evaluated. It talks on a duplicate of `comm` (MPI_Comm_dup, collective with rank 0's
// WorkerRelease), so the caller's own messages on `comm` are never taken for the search's. An
// exception from f is caught: that point gets NaN and counts as failed. With threads > 1 that many
// points are evaluated at once, on threads of its own (f must then be safe to call from several
// threads at once), while the calling thread alone calls MPI (so MPI_Init_thread with
// MPI_THREAD_FUNNELED at least, this being the main thread); rank 0's BatchContext::worker_threads
// says how many points to give each worker (another number changes only how well the work is
// shared, never the values). Throws std::invalid_argument for threads below 1.
TOVSEARCH_EXPORT long long Serve(const Objective& f, MPI_Comm comm = MPI_COMM_WORLD,
                                 int threads = 1);

// On rank 0: the search's own duplicate of `comm`, made at construction while the workers enter
// Serve (MPI_Comm_dup is collective), and freed by the destructor. Release tells every worker to
// stop, once; later calls do nothing. The destructor does it, so every way out of rank 0's scope,
// an exception or an early error included, releases the workers (else they would wait for ever,
// and the job with them). Throws std::runtime_error when the duplicate cannot be made.
class TOVSEARCH_EXPORT WorkerRelease {
 public:
  explicit WorkerRelease(MPI_Comm comm = MPI_COMM_WORLD);
  ~WorkerRelease();
  WorkerRelease(const WorkerRelease&) = delete;
  WorkerRelease& operator=(const WorkerRelease&) = delete;
  // The duplicate, for BatchContext::comm.
  MPI_Comm comm() const { return m_comm; }
  void Release();

 private:
  MPI_Comm m_comm = MPI_COMM_NULL;
  bool m_released = false;
};

}  // namespace tovsearch::mpi

#endif  // TOVSEARCH_MPI_H_
