// The lock of an ask-and-tell state: an exclusive flock on the file "STATE.lock" beside it, held
// from before the state is read until after it is replaced, so that two `tell`s at once both
// count (the second waits for the first). A lock file of its own, since the state itself is
// replaced by a rename at every change and a lock on it would go with the old file.
#ifndef TOVSEARCH_APP_ASKTELL_STATE_LOCK_H_
#define TOVSEARCH_APP_ASKTELL_STATE_LOCK_H_

#include <string>

namespace tov_app {

class StateLock {
 public:
  // Waits for the lock; std::runtime_error naming the lock file when it cannot be had.
  explicit StateLock(const std::string& state);
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  ~StateLock();

 private:
  int m_fd = -1;
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_ASKTELL_STATE_LOCK_H_
