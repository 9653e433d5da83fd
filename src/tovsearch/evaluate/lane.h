// Code that evaluates points through blocking calls (a local method that calls f itself, a
// whole run) driven from outside, round by round: the code runs on a thread of its own, a lane,
// and each of its evaluations waits until the thread that owns the lane answers it. Whatever
// the driver does between rounds, the lane sees only its own requests and their values, so a
// deterministic body gives the same sequence however and wherever the values were computed.
// A thread of its own lets the body run while the driver's caller has returned (the ask/tell
// run, asktell/ask_tell_run.h); code driven within one call, as the polish's local searches,
// runs as fibers on the driver's thread instead (fiber_lane.h), without a wake-up per round.
#ifndef TOVSEARCH_EVALUATE_LANE_H_
#define TOVSEARCH_EVALUATE_LANE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "tovsearch/evaluate/lane_request.h"

namespace tov_detail {

class Lane {
 public:
  using Request = LaneRequest;

  using Body = std::function<void(Lane&)>;

  // Starts the lane's thread, which runs `body` until it returns.
  explicit Lane(Body body);
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  // Cancels the lane if its body is still running and waits for its thread to end.
  ~Lane();

  // Lane side: hands the points to the driver and waits for their values. False (values
  // untouched) once the lane has been cancelled; the body should then return.
  bool Evaluate(std::span<const double> points, std::span<double> values);

  // Driver side: waits until the lane asks for values or its body has returned. The request,
  // valid until Answer or Cancel; nullptr when the body has returned. An exception that left
  // the body is thrown from here, once.
  const Request* Next();
  // The values of the request Next returned have been written: the lane goes on.
  void Answer();
  // Every pending and later Evaluate returns false. Next then returns nullptr once the body
  // has returned.
  void Cancel();

 private:
  // Bits of m_state. Running (0): the body computes; kAsked: m_request waits for its values;
  // kFinished: the body has returned. kCancelled stays once set, beside the others.
  static constexpr std::uint32_t kRunning = 0, kAsked = 1, kFinished = 2, kCancelled = 4;

  void Run(const Body& body);
  // Waits until `done(m_state)` and returns that state; `waitedLong` belongs to the waiting side.
  template <class Done>
  std::uint32_t Await(bool& waitedLong, Done done);
  // Wakes the other side if it sleeps; after every change of m_state.
  void Wake();

  // Every hand-off goes through this one word: a side that waits spins on it a short while,
  // then sleeps on the condition variable, so rounds that follow one another quickly never
  // sleep, and a hand-off costs no lock while nobody sleeps.
  std::atomic<std::uint32_t> m_state = kRunning;
  std::atomic<int> m_sleepers = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Whether the last wait of each side was a long one (lane.cc); each touched by its side only.
  bool m_laneWaitedLong = false;
  bool m_driverWaitedLong = false;
  Request m_request;
  std::exception_ptr m_error;
  std::thread m_thread;  // last: starts once every other member is ready
};

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_LANE_H_
