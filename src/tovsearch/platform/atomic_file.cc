#include "tovsearch/platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tov_platform {

namespace {

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
constexpr char kInfix[] = ".tmp.";
constexpr std::size_t kInfixLength = sizeof kInfix - 1;
// The letters of a temporary file's suffix: those of mkostemp, which earlier versions used, so
// that their leftovers are recognised too.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;
constexpr int kCreateAttempts = 100;

int Fail(int code, const std::string& what, const std::string& name, std::string* error) {
  *error = what + " '" + name + "': " + std::strerror(code);
  return code;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that replacing `path` writes: `path`, or the end of its chain of symbolic links
// (which need not exist yet). Refuses anything but a regular file.
int Resolve(const std::string& path, std::string* target, std::string* error) {
  std::string p = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // a new file
      return Fail(errno, "cannot examine", p, error);
    }
    if (S_ISREG(st.st_mode)) break;
    if (!S_ISLNK(st.st_mode)) {
      const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      *error = "'" + p + "' is not a regular file";
      return code;
    }
    if (links == kMaxLinks) return Fail(ELOOP, "cannot follow", path, error);
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0) return Fail(errno, "cannot read the link", p, error);
    if (static_cast<std::size_t>(n) == link.size())
      return Fail(ENAMETOOLONG, "cannot read", p, error);
    const std::string to(link.data(), static_cast<std::size_t>(n));
    p = to.front() == '/' || p.find('/') == std::string::npos ? to : DirectoryOf(p) + "/" + to;
  }
  *target = p;
  return 0;
}

// A suffix no other writer is likely to pick at the same moment; O_EXCL settles the rest.
std::string Suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      counter.fetch_add(1) ^ (static_cast<std::uint64_t>(getpid()) << 32) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // splitmix64's finaliser spreads neighbouring inputs over every bit.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  std::string out;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    out += kLetters[x % (sizeof kLetters - 1)];
    x /= sizeof kLetters - 1;
  }
  return out;
}

// A new temporary file beside `target`, open for writing; its mode is 0666 less the umask,
// as for any file the process creates. -1 with errno on failure.
int CreateTemporary(const std::string& target, std::string* name) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    *name = target + kInfix + Suffix();
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool IsOwnTemporary(const char* entry, const std::string& base) {
  const std::size_t length = std::strlen(entry);
  if (length != base.size() + kInfixLength + kSuffixLength) return false;
  if (base.compare(0, base.size(), entry, base.size()) != 0) return false;
  if (std::strncmp(entry + base.size(), kInfix, kInfixLength) != 0) return false;
  for (std::size_t i = base.size() + kInfixLength; i < length; ++i) {
    if (std::strchr(kLetters, entry[i]) == nullptr) return false;
  }
  return true;
}

// Removes the temporary files of `target` that killed writers left behind: only regular files
// named as CreateTemporary names them.
void RemoveStaleTemporaries(const std::string& target) {
  DIR* dir = opendir(DirectoryOf(target).c_str());
  if (dir == nullptr) return;
  const std::string base = BaseOf(target);
  while (const dirent* entry = readdir(dir)) {
    if (!IsOwnTemporary(entry->d_name, base)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

int WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
  std::string target;
  if (const int code = Resolve(path, &target, error)) return code;
  std::string temporary;
  const int fd = CreateTemporary(target, &temporary);
  if (fd < 0) return Fail(errno, "cannot create a file beside", target, error);
  const auto abandon = [&](int code, const char* what) {
    close(fd);
    unlink(temporary.c_str());
    return Fail(code, what, temporary, error);
  };
  if (const int code = WriteAll(fd, text)) return abandon(code, "cannot write");
  if (fsync(fd) != 0) return abandon(errno, "cannot flush");
  if (close(fd) != 0) {
    const int code = errno;
    unlink(temporary.c_str());
    return Fail(code, "cannot close", temporary, error);
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    unlink(temporary.c_str());
    return Fail(code, "cannot rename over", target, error);
  }
  // The rename is durable only once the directory is on the disk too.
  const int dir = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  RemoveStaleTemporaries(target);
  return 0;
}

int CheckReplaceable(const std::string& path, std::string* error) {
  std::string target;
  if (const int code = Resolve(path, &target, error)) return code;
  std::string temporary;
  const int fd = CreateTemporary(target, &temporary);
  if (fd < 0) return Fail(errno, "cannot create a file beside", target, error);
  close(fd);
  unlink(temporary.c_str());
  return 0;
}

}  // namespace tov_platform
