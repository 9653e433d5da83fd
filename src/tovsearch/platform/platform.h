// The library's only contact with the host's platform: post a message, test the stop event,
// yield the thread. Internal; the run logic uses nothing else of the platform.
#ifndef TOVSEARCH_PLATFORM_PLATFORM_H_
#define TOVSEARCH_PLATFORM_PLATFORM_H_

#include <atomic>
#include <cstdint>

#include "tovsearch/searcher/thread_info.h"

namespace tov_platform {

// Queues a message to the record's window, if it names one; a refused post changes nothing.
inline void Post(const _ThreadInfo* info, unsigned int message, uintptr_t wParam) {
  CTovMessageQueue* queue = info->hWnd;
  if (queue != nullptr) queue->Post(message, wParam, 0);
}

// True when the record names a stop event and it is signalled; never waits.
inline bool StopRequested(const _ThreadInfo* info) {
  const CTovEvent* stop = info->hStop;
  return stop != nullptr && stop->IsSet() != 0;
}

// Gives up the processor for about `ms` milliseconds; 0: returns at once.
void Yield(int ms);

// A field of the record that the host may read while the run goes on: stored atomically so a
// concurrent reader sees either the old or the new value (a plain store on this platform).
template <typename T>
inline void Store(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The new-minimum notification of a step or a line search: the record's best value and count,
// then the message, then a yield of `yieldMs`.
inline void NotifyMinimum(_ThreadInfo* info, double minFun, int calls, int yieldMs) {
  Store(info->minFun, minFun);
  Store(info->calls, calls);
  Post(info, WM_SEARCH_NOTIFY, NOTIFY_MINIMUM);
  Yield(yieldMs);
}

}  // namespace tov_platform

#endif  // TOVSEARCH_PLATFORM_PLATFORM_H_
