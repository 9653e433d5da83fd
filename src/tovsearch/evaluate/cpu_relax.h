// What a thread does at each look of a busy-wait: tells the core that it spins, which saves power
// and gives a sibling hardware thread the core.
#ifndef TOVSEARCH_EVALUATE_CPU_RELAX_H_
#define TOVSEARCH_EVALUATE_CPU_RELAX_H_

#include <thread>

namespace tov_detail {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_CPU_RELAX_H_
