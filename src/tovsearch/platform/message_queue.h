// The host's message queue: the library posts progress and notification messages to it,
// never waiting for a reader, and the host takes them on a thread of its own.
#ifndef TOVSEARCH_PLATFORM_MESSAGE_QUEUE_H_
#define TOVSEARCH_PLATFORM_MESSAGE_QUEUE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tovsearch/export.h"

struct TovMessage {
  unsigned int message;
  uintptr_t wParam;
  intptr_t lParam;
};

class TOVSEARCH_EXPORT CTovMessageQueue {
 public:
  // Holds at most `capacity` messages at once (at least 1); the storage is taken here, so
  // posting never allocates.
  explicit CTovMessageQueue(int capacity = 10000);
  CTovMessageQueue(const CTovMessageQueue&) = delete;
  CTovMessageQueue& operator=(const CTovMessageQueue&) = delete;
  virtual ~CTovMessageQueue();

  // Queues a message without waiting for a reader: 1 queued, 0 refused (full).
  int Post(unsigned int message, uintptr_t wParam, intptr_t lParam);
  // Takes the oldest message: 1 taken, 0 none within `timeoutMs` (< 0 waits for ever, 0 polls).
  int Get(TovMessage* message, int timeoutMs);
  // Messages waiting.
  int Count() const;
  // `notify(context)` is called on the posting thread right after each queued post, so a GUI
  // host can wake its own event loop. Null removes the hook. Once SetNotify returns, the old
  // hook is never called again: it waits for a call in flight on another thread (calls are
  // made one at a time). The hook may call SetNotify itself.
  void SetNotify(void (*notify)(void* context), void* context);

 private:
  TovMessage* m_ring;  // m_capacity slots
  int m_capacity;
  int m_head;   // slot of the oldest message
  int m_count;  // messages waiting
  void (*m_notify)(void*);
  void* m_notifyContext;
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  // Held while the hook runs and while it is replaced; recursive so the hook may replace itself.
  std::recursive_mutex m_notifyMutex;
};

#endif  // TOVSEARCH_PLATFORM_MESSAGE_QUEUE_H_
