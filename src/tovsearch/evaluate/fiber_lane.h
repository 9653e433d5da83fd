// Code that evaluates points through blocking calls (a local method that calls f itself) driven
// round by round from the thread that owns it, without a thread of its own: the code runs as a
// fiber, on a stack of its own but on the driver's thread. Each of its evaluations switches back
// to the driver, and the driver's next Next switches into it again once the values are in, so a
// hand-off costs a context switch, never a wake-up of a sleeping thread (a round trip of
// swapcontext costs about 0.6 us here, two signal-mask system calls; a futex wake-up 50 to
// 150 us). The price: the bodies' own work runs in turn on the one thread. As with Lane
// (lane.h), the fiber sees only its own requests and their values, so a deterministic body gives
// the same sequence however and wherever the values were computed.
//
// The body shares the driver thread's thread_local state, and the bodies of several fibers run
// in turn, each between two of its evaluations: a body must not keep state of its own in
// thread_locals across an evaluation, nor evaluate inside a catch handler (the exception being
// handled is per thread). Driven from one thread; a lane is not safe to share between threads.
#ifndef TOVSEARCH_EVALUATE_FIBER_LANE_H_
#define TOVSEARCH_EVALUATE_FIBER_LANE_H_

#include <ucontext.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <span>

#include "tovsearch/evaluate/fiber_stack.h"
#include "tovsearch/evaluate/lane_request.h"

namespace tov_detail {

class FiberLane {
 public:
  using Request = LaneRequest;

  using Body = std::function<void(FiberLane&)>;

  // Reserved for each stack, committed only as far as it is used. The deepest use measured, a
  // polish at n = 100 by each local method (fiber_lane_test.cc): 8 KiB, 12 KiB with
  // AddressSanitizer (the local methods keep their work on the heap).
  static constexpr std::size_t kStackSize = std::size_t{1} << 20;

  // Prepares the fiber; `body` starts at the first Next.
  explicit FiberLane(Body body, std::size_t stackSize = kStackSize);
  FiberLane(const FiberLane&) = delete;
  FiberLane& operator=(const FiberLane&) = delete;
  // Cancels a body that has started and not returned, and runs it to its end, so that its
  // stack unwinds before the stack is freed.
  ~FiberLane();

  // Lane side: hands the points to the driver and returns once they have their values. False
  // (values untouched) once the lane has been cancelled; the body should then return.
  bool Evaluate(std::span<const double> points, std::span<double> values);

  // Driver side: runs the body until it asks for values or returns. The request, valid until
  // Answer or Cancel; nullptr when the body has returned. An exception that left the body is
  // thrown from here, once.
  const Request* Next();
  // The values of the request Next returned have been written: the next Next goes on.
  void Answer();
  // Every pending and later Evaluate returns false. Next then returns nullptr once the body
  // has returned.
  void Cancel();

  // The deepest use of the stack so far, whole pages.
  std::size_t StackUsed() const { return m_stack.Committed(); }

 private:
  // kReady: the body is to run (first, or its request has been answered or cancelled);
  // kAsked: m_request waits for its values; kFinished: the body has returned.
  enum class State { kReady, kAsked, kFinished };

  // The fiber's entry: its address, in two halves (makecontext passes ints).
  static void Start(int high, int low);
  void Run();
  // Driver side: into the fiber until it asks or ends.
  void Resume();
  // Fiber side: back to the driver; `last` when the fiber never runs again.
  void Suspend(bool last);

  Body m_body;
  State m_state = State::kReady;
  bool m_started = false;
  bool m_cancelled = false;
  bool m_granted = false;  // what the pending Evaluate returns: answered (true) or cancelled
  Request m_request;
  std::exception_ptr m_error;
  FiberStack m_stack;
  ucontext_t m_fiber;
  ucontext_t m_driver;
  // The sanitizers' view of the switches (used only in builds with AddressSanitizer or
  // ThreadSanitizer).
  [[maybe_unused]] void* m_fakeStack = nullptr;
  [[maybe_unused]] const void* m_driverBottom = nullptr;
  [[maybe_unused]] std::size_t m_driverSize = 0;
  [[maybe_unused]] void* m_tsanFiber = nullptr;
  [[maybe_unused]] void* m_tsanDriver = nullptr;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_FIBER_LANE_H_
