#include "tovsearch/platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tov_platform {

namespace {

bool Fail(const std::string& what, const std::string& name, std::string* error) {
  *error = what + " '" + name + "': " + std::strerror(errno);
  return false;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
  std::vector<char> pattern(path.begin(), path.end());
  const char suffix[] = ".tmp.XXXXXX";
  pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);  // with the terminating zero
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Fail("cannot create a file beside", path, error);
  const std::string temporary(pattern.data());
  const auto abandon = [&](const char* what) {
    Fail(what, temporary, error);
    const int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = saved;
    return false;
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("cannot write");
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return abandon("cannot flush");
  if (close(fd) != 0) {
    Fail("cannot close", temporary, error);
    unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    Fail("cannot rename over", path, error);
    unlink(temporary.c_str());
    return false;
  }
  // The rename is durable only once the directory is on the disk too.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace tov_platform
