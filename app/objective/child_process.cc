#include "app/objective/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <system_error>

extern char** environ;

namespace tov_app {

namespace {

// A descriptor that is closed on every path out of Start, unless released.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int* out() { return &m_fd; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

[[noreturn]] void ThrowErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

void MakePipe(Fd* read, Fd* write) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno(errno, "cannot make a pipe");
  *read->out() = fds[0];
  *write->out() = fds[1];
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    ThrowErrno(errno, "cannot make a pipe non-blocking");
  }
}

// Milliseconds for poll() until `deadline`, rounded up; -1 for none.
int TimeoutMs(ChildProcess::Clock::time_point deadline) {
  if (deadline == ChildProcess::kNoDeadline) return -1;
  const auto left = deadline - ChildProcess::Clock::now();
  if (left <= ChildProcess::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool Passed(ChildProcess::Clock::time_point deadline) {
  return deadline != ChildProcess::kNoDeadline && ChildProcess::Clock::now() >= deadline;
}

// After fork, in the child: only async-signal-safe calls from here to the exec. An error goes
// to the parent as the errno value through `error`, which the exec closes when it succeeds.
[[noreturn]] void RunChild(int input, int output, int error, const char* const* argv,
                           const struct sigaction& byDefault, const sigset_t& noSignals,
                           pid_t parent) {
  // Die with the starting thread, even by SIGKILL; a parent already gone before this call
  // would never send it, hence the check after.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Handlers the parent installed must not run here, and what it ignores (SIGPIPE) the program
  // must not inherit; only then may signals arrive.
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
  // The system call itself: a sanitizer's wrapper of sigprocmask may keep signals blocked.
  (void)noSignals;
  const unsigned long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  // A group of its own: a Ctrl+C at the terminal reaches only the parent, which ends the
  // program itself, and one kill reaches whatever the shell starts.
  setpgid(0, 0);
  // Above the standard descriptors first, so that no dup2 below overwrites another pipe (when
  // the parent runs with stdin or stdout closed, a pipe may have got descriptor 0 or 1).
  int report = fcntl(error, F_DUPFD_CLOEXEC, 3);
  if (report < 0) report = error;
  const int in = fcntl(input, F_DUPFD_CLOEXEC, 3);
  const int out = fcntl(output, F_DUPFD_CLOEXEC, 3);
  if (in >= 0 && out >= 0 && dup2(in, STDIN_FILENO) >= 0 && dup2(out, STDOUT_FILENO) >= 0) {
    execve("/bin/sh", const_cast<char* const*>(argv), environ);
  }
  const int reason = errno;
  ssize_t written;
  do {
    written = write(report, &reason, sizeof reason);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

// A descriptor that polls readable once `pid` has exited (close-on-exec), or -1. Through
// syscall(): glibc 2.36 declares its wrapper without C linkage for C++.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (running()) Stop(kStopGrace);
}

void ChildProcess::Start(const std::string& command) {
  if (running()) Kill();
  m_buffer.clear();
  m_exited = false;
  m_endOfOutput = false;

  Fd inRead, inWrite, outRead, outWrite, errorRead, errorWrite;
  MakePipe(&inRead, &inWrite);
  MakePipe(&outRead, &outWrite);
  MakePipe(&errorRead, &errorWrite);
  SetNonBlocking(inWrite.get());
  SetNonBlocking(outRead.get());

  // Everything the child needs is made before the fork: it may not allocate.
  const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigset_t all, noSignals, previous;
  sigfillset(&all);
  sigemptyset(&noSignals);

  // With every signal blocked, no handler of the parent runs in the child before it has reset
  // them all.
  const pid_t parent = getpid();
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) {
    RunChild(inRead.get(), outWrite.get(), errorWrite.get(), argv, byDefault, noSignals, parent);
  }
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) ThrowErrno(forkError, "cannot start /bin/sh");

  // Also here, so that the group exists whichever side runs first (the child's call is the one
  // that counts; this one fails harmlessly once the child has exec'd).
  setpgid(pid, pid);
  inRead.Reset();
  outWrite.Reset();
  errorWrite.Reset();

  // End of file: the exec succeeded. An int: it failed, and the child exits at once.
  int reason = 0;
  ssize_t got;
  do {
    got = read(errorRead.get(), &reason, sizeof reason);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof reason)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ThrowErrno(reason, "cannot run /bin/sh");
  }

  {
    const std::lock_guard<std::mutex> lock(m_pidMutex);
    m_pid = pid;
  }
  m_stdin = inWrite.Release();
  m_stdout = outRead.Release();
  // Without pidfds (before Linux 5.3) a shell that died is seen through end of file, or through
  // waitid in WaitExit.
  m_pidfd = OpenPidfd(pid);
}

namespace {

// How long a read of an answer spins before it sleeps.
constexpr auto kAnswerSpin = std::chrono::microseconds(100);

// Whether `fd` becomes readable within a short spin. A cheap program answers within tens of
// microseconds, and a thread that slept in poll() takes the kernel 50 to 100 us more to wake on
// a guest whose cores idle: the C objective of bench/program/ at the defaults (n = 2, 20,000
// evaluations) made 11,000 to 13,000 evaluations a second on one thread sleeping at once, 42,000
// to 43,000 spinning first (8 threads: 44,000 to 49,000, and 79,000 to 93,000); the plain search
// of 64 points a step 11,000 to 16,000 and 39,000 to 57,000 (8 threads: 84,000 to 92,000, and
// 184,000 to 191,000). Spins of 50 and 200 us gave about the same.
bool AnswerSoon(int fd) {
  const auto until = std::chrono::steady_clock::now() + kAnswerSpin;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) return true;  // readable, closed, or an error read() will see
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

ChildProcess::Io ChildProcess::WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {m_pidfd, POLLIN, 0}};
    const nfds_t count = m_pidfd >= 0 && !m_exited ? 2 : 1;
    const int timeout = TimeoutMs(deadline);
    const int ready = poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Io::kClosed;
    }
    if (fds[0].revents != 0) return Io::kOk;
    if (count == 2 && fds[1].revents != 0) {
      m_exited = true;
      return Io::kExited;
    }
    if (timeout == 0 || Passed(deadline)) return Io::kTimedOut;
  }
}

ChildProcess::Io ChildProcess::Write(std::string_view data, Clock::time_point deadline) {
  if (m_stdin < 0) return Io::kClosed;
  while (!data.empty()) {
    const ssize_t written = write(m_stdin, data.data(), data.size());
    if (written >= 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kClosed;  // EPIPE: nobody reads
    if (m_exited) return Io::kExited;
    const Io ready = WaitFor(m_stdin, POLLOUT, deadline);
    if (ready != Io::kOk) return ready;
  }
  return Io::kOk;
}

ChildProcess::Io ChildProcess::ReadLine(std::string* line, Clock::time_point deadline) {
  // Whether the pipe has been found readable since the last read: the answer is rarely there
  // when we first look, so poll first and read after.
  bool readable = false;
  for (;;) {
    const std::size_t newline = m_buffer.find('\n');
    if (newline != std::string::npos) {
      line->assign(m_buffer, 0, newline);
      m_buffer.erase(0, newline + 1);
      return Io::kOk;
    }
    if (m_buffer.size() > kMaxLineBytes) return Io::kTooLong;
    if (m_endOfOutput || m_stdout < 0) return m_exited ? Io::kExited : Io::kClosed;
    if (!readable && !m_exited && !AnswerSoon(m_stdout)) {
      const Io ready = WaitFor(m_stdout, POLLIN, deadline);
      if (ready == Io::kTimedOut || ready == Io::kClosed) return ready;
      // kExited: what the shell wrote before it ended is in the pipe; read that first.
    }
    char chunk[4096];
    const ssize_t got = read(m_stdout, chunk, sizeof chunk);
    if (got > 0) {
      m_buffer.append(chunk, static_cast<std::size_t>(got));
      readable = true;
    } else if (got == 0) {
      m_endOfOutput = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (m_exited) return Io::kExited;  // nothing more is coming
      readable = false;
    } else if (errno != EINTR) {
      m_endOfOutput = true;
    }
  }
}

bool ChildProcess::HasOutput() {
  if (!m_buffer.empty()) return true;
  if (m_stdout < 0 || m_endOfOutput) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(m_stdout, chunk, sizeof chunk);
    if (got > 0) {
      m_buffer.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_endOfOutput = true;
    return false;
  }
}

bool ChildProcess::WaitExit(Clock::time_point deadline) {
  if (!running() || m_exited) return true;
  for (;;) {
    if (m_pidfd >= 0) {
      pollfd fd{m_pidfd, POLLIN, 0};
      const int timeout = TimeoutMs(deadline);
      const int ready = poll(&fd, 1, timeout);
      if (ready > 0) {
        m_exited = true;
        return true;
      }
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0 && (timeout == 0 || Passed(deadline))) return false;
      if (ready == 0) continue;
      // poll failed: ask waitid below.
    }
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == m_pid) {
        m_exited = true;
        return true;
      }
    } else if (errno == ECHILD) {
      m_exited = true;  // reaped behind our back (SIGCHLD ignored): gone all the same
      return true;
    }
    if (Passed(deadline)) return false;
    const timespec pause{0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
  }
}

void ChildProcess::CloseInput() {
  if (m_stdin >= 0) close(m_stdin);
  m_stdin = -1;
}

void ChildProcess::Signal(int signal) {
  const std::lock_guard<std::mutex> lock(m_pidMutex);
  SignalLocked(signal);
}

void ChildProcess::SignalLocked(int signal) {
  if (m_pid <= 0) return;
  // The shell is not reaped before Kill, so its id still names this group.
  if (kill(-m_pid, signal) != 0) kill(m_pid, signal);
}

int ChildProcess::Kill() {
  if (!running()) return -1;
  int status = -1;
  {
    const std::lock_guard<std::mutex> lock(m_pidMutex);
    SignalLocked(SIGKILL);
    while (waitpid(m_pid, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    m_pid = -1;
  }
  CloseAll();
  return status;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!running()) return -1;
  CloseInput();
  if (!WaitExit(Clock::now() + grace)) {
    Signal(SIGTERM);
    WaitExit(Clock::now() + grace);
  }
  return Kill();
}

std::string ChildProcess::DescribeStatus(int status) {
  if (status != -1 && WIFEXITED(status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  if (status != -1 && WIFSIGNALED(status)) {
    return "was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return "ended";
}

void ChildProcess::CloseAll() {
  for (int* fd : {&m_stdin, &m_stdout, &m_pidfd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  m_buffer.clear();
  m_exited = false;
  m_endOfOutput = false;
}

}  // namespace tov_app
