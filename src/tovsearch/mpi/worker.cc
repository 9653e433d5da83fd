// A worker: evaluates the points rank 0 sends until rank 0 says stop, on this thread or, with
// several threads, on a pool of its own while this thread does the messages.
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/mpi.h"
#include "tovsearch/mpi/protocol.h"

namespace tovsearch::mpi {

namespace {

using detail::Check;

// A point as it came: its coordinates, then its index; the answer goes back with that index.
using Point = std::vector<double>;
using Answer = std::array<double, detail::kResultDoubles>;

// A failure travels back as data: rank 0 decides what it means for the run.
Answer Answered(const Objective& f, const Point& point) {
  bool failed = false;
  const double value =
      detail::ValueOrNaN(f, std::span<const double>(point.data(), point.size() - 1), &failed);
  return {value, failed ? 1.0 : 0.0, point.back()};
}

void Send(const Answer& answer, MPI_Comm comm) {
  Check(MPI_Send(answer.data(), detail::kResultDoubles, MPI_DOUBLE, detail::kMaster,
                 detail::kTagResult, comm),
        "MPI_Send");
}

// The next message from rank 0: a point into *point (true), or the stop (false), which is
// received too. Polls with the back-off; `idle` runs between polls and says whether it did
// anything (which starts the back-off again).
template <typename Idle>
bool Receive(MPI_Comm comm, Point* point, Idle idle) {
  detail::Backoff backoff;
  for (;;) {
    MPI_Status status;
    int arrived = 0;
    Check(MPI_Iprobe(detail::kMaster, MPI_ANY_TAG, comm, &arrived, &status), "MPI_Iprobe");
    if (arrived != 0) {
      if (status.MPI_TAG == detail::kTagStop) {
        Check(MPI_Recv(nullptr, 0, MPI_BYTE, detail::kMaster, detail::kTagStop, comm,
                       MPI_STATUS_IGNORE),
              "MPI_Recv");
        return false;
      }
      int count = 0;
      Check(MPI_Get_count(&status, MPI_DOUBLE, &count), "MPI_Get_count");
      if (count < 1) throw std::runtime_error("tovsearch::mpi: a point without its index");
      point->resize(static_cast<unsigned>(count));
      Check(MPI_Recv(point->data(), count, MPI_DOUBLE, detail::kMaster, status.MPI_TAG, comm,
                     MPI_STATUS_IGNORE),
            "MPI_Recv");
      return true;
    }
    if (idle()) {
      backoff.Reset();
    } else {
      backoff.Wait();
    }
  }
}

long long ServeHere(const Objective& f, MPI_Comm comm) {
  long long served = 0;
  Point point;
  while (Receive(comm, &point, [] { return false; })) {
    Send(Answered(f, point), comm);
    ++served;
  }
  return served;
}

// The points wait in the inbox for a free thread; the answers in the outbox for this thread,
// the only one that calls MPI. Rank 0 sends the stop only once every answer is in, so at the stop
// no point is left and the threads only have to be told.
long long ServeOnThreads(const Objective& f, MPI_Comm comm, int threads) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Point> inbox;
    std::vector<Answer> outbox;
    bool stopping = false;
  } shared;
  // Declared after the pool, so it runs first on every way out: the threads are told to end
  // before the pool's destructor joins them.
  struct Stopper {
    Shared& shared;
    ~Stopper() {
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.stopping = true;
      }
      shared.ready.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  const Stopper stopper{shared};
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&f, &shared] {
      std::unique_lock<std::mutex> lock(shared.mutex);
      for (;;) {
        shared.ready.wait(lock, [&shared] { return shared.stopping || !shared.inbox.empty(); });
        if (shared.inbox.empty()) return;
        const Point point = std::move(shared.inbox.front());
        shared.inbox.pop_front();
        lock.unlock();
        const Answer answer = Answered(f, point);
        lock.lock();
        shared.outbox.push_back(answer);
      }
    });
  }

  long long served = 0;
  std::vector<Answer> sending;
  const auto sendAnswers = [&] {
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      sending.swap(shared.outbox);
    }
    for (const Answer& answer : sending) Send(answer, comm);
    served += static_cast<long long>(sending.size());
    const bool sent = !sending.empty();
    sending.clear();
    return sent;
  };
  Point point;
  while (Receive(comm, &point, sendAnswers)) {
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.inbox.push_back(std::move(point));
    }
    shared.ready.notify_one();
  }
  return served;
}

}  // namespace

long long Serve(const Objective& f, MPI_Comm comm, int threads) {
  if (threads < 1) {
    throw std::invalid_argument("tovsearch::mpi::Serve: threads " + std::to_string(threads) +
                                ": need 1 or more");
  }
  const detail::DuplicateComm own(comm);
  return threads == 1 ? ServeHere(f, own.get()) : ServeOnThreads(f, own.get(), threads);
}

}  // namespace tovsearch::mpi
