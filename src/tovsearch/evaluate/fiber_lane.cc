#include "tovsearch/evaluate/fiber_lane.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

// Which sanitizer watches the build: each must be told of every switch between stacks, or it
// takes the fiber's stack for a corrupted one (AddressSanitizer) or the fibers for one thread
// racing with itself (ThreadSanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define TOV_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOV_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOV_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOV_FIBER_TSAN 1
#endif
#endif

#ifdef TOV_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef TOV_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace tov_detail {

FiberLane::FiberLane(Body body, std::size_t stackSize)
    : m_body(std::move(body)), m_stack(stackSize) {
  if (getcontext(&m_fiber) != 0) {
    throw std::system_error(errno, std::generic_category(), "fiber lane: getcontext");
  }
  m_fiber.uc_stack.ss_sp = m_stack.Bottom();
  m_fiber.uc_stack.ss_size = m_stack.Size();
  m_fiber.uc_link = nullptr;  // Run never returns: its last switch goes back to the driver
  const auto address = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&m_fiber, reinterpret_cast<void (*)()>(&FiberLane::Start), 2,
              static_cast<int>(static_cast<std::uint32_t>(address >> 32)),
              static_cast<int>(static_cast<std::uint32_t>(address)));
#ifdef TOV_FIBER_TSAN
  m_tsanFiber = __tsan_create_fiber(0);
#endif
}

FiberLane::~FiberLane() {
  if (m_started) {
    Cancel();
    while (m_state != State::kFinished) Resume();
  }
#ifdef TOV_FIBER_TSAN
  __tsan_destroy_fiber(m_tsanFiber);
#endif
}

void FiberLane::Start(int high, int low) {
  const std::uintptr_t address =
      (std::uintptr_t{static_cast<std::uint32_t>(high)} << 32) | static_cast<std::uint32_t>(low);
  reinterpret_cast<FiberLane*>(address)->Run();
}

// Nothing may leave the fiber but its switches: an exception of the body is kept for Next.
void FiberLane::Run() {
#ifdef TOV_FIBER_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &m_driverBottom, &m_driverSize);
#endif
  try {
    m_body(*this);
  } catch (...) {
    m_error = std::current_exception();
  }
  m_state = State::kFinished;
  Suspend(true);
}

void FiberLane::Resume() {
  m_started = true;
#ifdef TOV_FIBER_ASAN
  void* driverFakeStack = nullptr;
  __sanitizer_start_switch_fiber(&driverFakeStack, m_stack.Bottom(), m_stack.Size());
#endif
#ifdef TOV_FIBER_TSAN
  m_tsanDriver = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(m_tsanFiber, 0);
#endif
  swapcontext(&m_driver, &m_fiber);
#ifdef TOV_FIBER_ASAN
  __sanitizer_finish_switch_fiber(driverFakeStack, nullptr, nullptr);
#endif
}

void FiberLane::Suspend(bool last) {
#ifdef TOV_FIBER_ASAN
  // The last switch passes no place for the fiber's fake stack, which frees it.
  __sanitizer_start_switch_fiber(last ? nullptr : &m_fakeStack, m_driverBottom, m_driverSize);
#else
  (void)last;
#endif
#ifdef TOV_FIBER_TSAN
  __tsan_switch_to_fiber(m_tsanDriver, 0);
#endif
  swapcontext(&m_fiber, &m_driver);
#ifdef TOV_FIBER_ASAN
  __sanitizer_finish_switch_fiber(m_fakeStack, &m_driverBottom, &m_driverSize);
#endif
}

bool FiberLane::Evaluate(std::span<const double> points, std::span<double> values) {
  if (m_cancelled) return false;
  m_request = {points, values};
  m_state = State::kAsked;
  Suspend(false);
  return m_granted;
}

const FiberLane::Request* FiberLane::Next() {
  if (m_state == State::kReady) Resume();
  if (m_state == State::kAsked) return &m_request;
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  return nullptr;
}

void FiberLane::Answer() {
  if (m_state != State::kAsked) return;
  m_granted = true;
  m_state = State::kReady;
}

void FiberLane::Cancel() {
  m_cancelled = true;
  if (m_state != State::kAsked) return;
  m_granted = false;
  m_state = State::kReady;
}

}  // namespace tov_detail
