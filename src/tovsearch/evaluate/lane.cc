#include "tovsearch/evaluate/lane.h"

#include "tovsearch/evaluate/cpu_relax.h"

#include <chrono>
#include <thread>
#include <utility>

namespace tov_detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long a side spins before it sleeps. A wake-up from sleep costs 50 to 150 us here (a futex
// in a loaded virtual machine), while with a cheap objective the other side of a polish round
// answers within 2 to 16 us. A spin shorter than a wake-up never recovers once one lane has
// slept: the round waits for that wake-up, the other lanes time out and sleep in turn, and every
// round pays the wake-ups again. Measured with 8 lanes at n = 10, a trivial objective: a spin of
// 30 us left 16 us of own work per evaluation (as with none), 100 us 3 to 50 us, 300 us 2 to 4.
constexpr auto kSpin = std::chrono::microseconds(300);
// After this much of the spin, the spinning side also yields its core at every look: on a machine
// busy with other work the side awaited may be waiting for a core. 8 lanes that ask at once, at a
// load average of 9 on 15 cores: 200 to 370 us a round without yields, 7 to 17 us with them from
// 2 to 5 us on, 27 to 225 us from 20 us on.
constexpr auto kPauseOnly = std::chrono::microseconds(5);
// Lanes whose bodies run, in the whole process: a spin pays only while every lane and its driver
// can have a core of their own, otherwise spinning lanes take the core of the one awaited.
std::atomic<int> g_running{0};

bool MaySpin() {
  static const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return g_running.load(std::memory_order_relaxed) < cores;
}

}  // namespace

// Spins for up to kSpin, then sleeps. A side whose last wait outlasted the spin sleeps at once:
// its other side is slow (the objective, or a driver busy with work of its own), and a spin would
// only burn a core. 8 lanes and a driver on one thread, its objective busy for 1 ms, 100 us or
// 20 us a point: the process used as much CPU time as with no spin at 1 ms and 100 us (rounds 3%
// and 5% shorter); at 20 us, rounds of 160 us that the spin covers, 2.7 cores against 1.0 for
// rounds a third shorter. Nor does a lane spin when the cores are fewer than the lanes.
template <class Done>
std::uint32_t Lane::Await(bool& waitedLong, Done done) {
  std::uint32_t s = m_state.load();
  if (done(s)) {
    waitedLong = false;
    return s;
  }
  const Clock::time_point start = Clock::now();
  if (!waitedLong && MaySpin()) {
    for (int i = 1; !done(s); ++i) {
      if (i % 16 == 0) {
        const Clock::duration waited = Clock::now() - start;
        if (waited >= kSpin) break;
        if (waited >= kPauseOnly) std::this_thread::yield();
      }
      CpuRelax();
      s = m_state.load();
    }
  }
  if (!done(s)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1);
    m_changed.wait(lock, [&] {
      s = m_state.load();
      return done(s);
    });
    m_sleepers.fetch_sub(1);
  }
  waitedLong = Clock::now() - start > kSpin;
  return s;
}

// m_state changes before m_sleepers is read, and a sleeper counts itself before it reads
// m_state (all sequentially consistent): either the sleeper sees the change or it is counted.
void Lane::Wake() {
  if (m_sleepers.load() == 0) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_changed.notify_all();
}

Lane::Lane(Body body) : m_thread([this, b = std::move(body)] { Run(b); }) {}

Lane::~Lane() {
  Cancel();
  m_thread.join();
}

void Lane::Run(const Body& body) {
  g_running.fetch_add(1, std::memory_order_relaxed);
  try {
    body(*this);
  } catch (...) {
    m_error = std::current_exception();
  }
  g_running.fetch_sub(1, std::memory_order_relaxed);
  m_state.fetch_or(kFinished);
  Wake();
}

bool Lane::Evaluate(std::span<const double> points, std::span<double> values) {
  m_request = {points, values};
  std::uint32_t running = kRunning;
  if (!m_state.compare_exchange_strong(running, kAsked)) return false;  // cancelled
  Wake();
  // The driver sets Running again once the values are in, or Cancel adds its bit.
  return Await(m_laneWaitedLong, [](std::uint32_t s) { return s != kAsked; }) == kRunning;
}

const Lane::Request* Lane::Next() {
  const std::uint32_t s = Await(
      m_driverWaitedLong, [](std::uint32_t v) { return v == kAsked || (v & kFinished) != 0; });
  if (s == kAsked) return &m_request;
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  return nullptr;
}

void Lane::Answer() {
  std::uint32_t asked = kAsked;
  if (m_state.compare_exchange_strong(asked, kRunning)) Wake();
}

void Lane::Cancel() {
  m_state.fetch_or(kCancelled);
  Wake();
}

}  // namespace tov_detail
