// The messages between rank 0 and the workers, all on the run's communicator:
//   kTagPoint   0 -> worker  n doubles: the coordinates of one point
//   kTagResult  worker -> 0  2 doubles: the value, then 1 when the objective threw (value NaN)
//   kTagStop    0 -> worker  empty (MPI_BYTE): serve no more, return
// Rank 0 keeps which point each busy worker has, so no message carries an index.
#ifndef TOVSEARCH_MPI_PROTOCOL_H_
#define TOVSEARCH_MPI_PROTOCOL_H_

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

namespace tovsearch::mpi::detail {

constexpr int kMaster = 0;
constexpr int kTagPoint = 1;
constexpr int kTagResult = 2;
constexpr int kTagStop = 3;
constexpr int kResultDoubles = 2;
// Points a worker may hold at once: the one it evaluates and the next, already in its queue.
constexpr std::size_t kHeldPoints = 2;

// A wait between polls: a few yields first (an answer often arrives within microseconds), then
// sleeps doubling from 1 us to a cap of 100 us (with a 1 ms cap a 1 ms objective
// reached a quarter of the ideal speed-up), so an idle rank neither spins a core nor answers late.
class Backoff {
 public:
  void Wait() {
    if (m_yields < kYields) {
      ++m_yields;
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(m_sleep);
    m_sleep = std::min(m_sleep * 2, kCap);
  }
  void Reset() {
    m_yields = 0;
    m_sleep = kFirst;
  }

 private:
  static constexpr int kYields = 16;
  static constexpr std::chrono::microseconds kFirst{1};
  static constexpr std::chrono::microseconds kCap{100};
  int m_yields = 0;
  std::chrono::microseconds m_sleep = kFirst;
};

}  // namespace tovsearch::mpi::detail

#endif  // TOVSEARCH_MPI_PROTOCOL_H_
