// A manual-reset event: the host's stop signal for a running search.
#ifndef TOVSEARCH_PLATFORM_EVENT_H_
#define TOVSEARCH_PLATFORM_EVENT_H_

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tovsearch/export.h"

class TOVSEARCH_EXPORT CTovEvent {
 public:
  explicit CTovEvent(int signalled = 0);
  CTovEvent(const CTovEvent&) = delete;
  CTovEvent& operator=(const CTovEvent&) = delete;
  virtual ~CTovEvent();

  // Signals the event; it stays signalled until Reset.
  void Set();
  void Reset();
  // 1 signalled, 0 not; never waits.
  int IsSet() const;
  // 1 when signalled within `timeoutMs` milliseconds, else 0; a negative time waits for ever.
  int Wait(int timeoutMs);

 private:
  std::atomic<int> m_signalled;
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

#endif  // TOVSEARCH_PLATFORM_EVENT_H_
