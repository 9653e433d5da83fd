// What rank 0 and the workers share: the rule for a failing point, the check of MPI's answers,
// the wait between polls, and the messages, all on the run's own duplicate of the caller's
// communicator (so no message of the caller's is ever taken for one of these):
//   kTagPoint   0 -> worker  n + 1 doubles: the coordinates of one point, then its index
//   kTagResult  worker -> 0  3 doubles: the value, 1 when the objective threw (value NaN) else
//                            0, then the point's index as it came
//   kTagStop    0 -> worker  empty (MPI_BYTE): serve no more, return
// The index travels with the point because a worker with several threads answers in the order
// its points finish, not the order they came in. It is below 2^53, so exact as a double.
#ifndef TOVSEARCH_MPI_PROTOCOL_H_
#define TOVSEARCH_MPI_PROTOCOL_H_

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "tovsearch/mpi.h"

namespace tovsearch::mpi::detail {

constexpr int kMaster = 0;
constexpr int kTagPoint = 1;
constexpr int kTagResult = 2;
constexpr int kTagStop = 3;
constexpr int kResultDoubles = 3;

// Throws std::runtime_error naming the MPI call that failed.
inline void Check(int status, const char* call) {
  if (status != MPI_SUCCESS) {
    throw std::runtime_error(std::string("tovsearch::mpi: ") + call + " failed (" +
                             std::to_string(status) + ")");
  }
}

// A duplicate of a communicator, freed on every way out (both collective over `comm`).
class DuplicateComm {
 public:
  explicit DuplicateComm(MPI_Comm comm) { Check(MPI_Comm_dup(comm, &m_comm), "MPI_Comm_dup"); }
  ~DuplicateComm() { MPI_Comm_free(&m_comm); }
  DuplicateComm(const DuplicateComm&) = delete;
  DuplicateComm& operator=(const DuplicateComm&) = delete;
  MPI_Comm get() const { return m_comm; }

 private:
  MPI_Comm m_comm = MPI_COMM_NULL;
};

// The rule for a failing point on every rank: an objective that throws (or none at all) gives
// NaN and sets *failed; rank 0 decides what that means for the run.
inline double ValueOrNaN(const Objective& f, std::span<const double> x, bool* failed) {
  *failed = false;
  try {
    if (!f) throw std::logic_error("no objective");
    return f(x);
  } catch (...) {
    *failed = true;
    return std::numeric_limits<double>::quiet_NaN();
  }
}

// A wait between polls: yields for the first kSpin of a wait (an answer usually comes within it,
// and is then seen within a microsecond), then sleeps doubling from 1 us to a cap of 100 us, so
// an idle rank stops taking a core soon and still answers within about 150 us (the timer's
// slack included).
class Backoff {
 public:
  void Wait() {
    if (m_start == Clock::time_point{}) m_start = Clock::now();
    if (Clock::now() - m_start < kSpin) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(m_sleep);
    m_sleep = std::min(m_sleep * 2, kCap);
  }
  void Reset() {
    m_start = {};
    m_sleep = kFirst;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // 1 ms: a round trip of 2.4 us and 2.8 million answers a second at rank 0 with 7 workers,
  // against 180 us and 70 thousand when every wait sleeps at once (docs/performance.md).
  static constexpr std::chrono::microseconds kSpin{1000};
  static constexpr std::chrono::microseconds kFirst{1};
  static constexpr std::chrono::microseconds kCap{100};
  Clock::time_point m_start{};
  std::chrono::microseconds m_sleep = kFirst;
};

}  // namespace tovsearch::mpi::detail

#endif  // TOVSEARCH_MPI_PROTOCOL_H_
