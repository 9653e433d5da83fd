#include "app/asktell/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tov_app {

StateLock::StateLock(const std::string& state) {
  const std::string file = state + ".lock";
  m_fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m_fd < 0) {
    throw std::runtime_error("cannot open the lock file '" + file + "': " + std::strerror(errno));
  }
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(m_fd);
    throw std::runtime_error("cannot lock '" + file + "': " + std::strerror(error));
  }
}

StateLock::~StateLock() { close(m_fd); }  // closing releases the lock

}  // namespace tov_app
