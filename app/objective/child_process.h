// One external program, `/bin/sh -c COMMAND`, in a process group of its own, with a pipe to its
// stdin and one from its stdout (its stderr is inherited). Every wait runs to a deadline on
// non-blocking descriptors, so a program that hangs, or a grandchild that keeps a pipe open after
// the shell died, never blocks the caller past it.
//
// The shell is killed when the thread that started it ends (PR_SET_PDEATHSIG, which the kernel
// ties to the starting thread, not the process): start it from a thread that outlives it. So a
// SIGKILLed parent takes the shell, and the program the shell execs in its place, with it; what
// the shell starts besides (a pipeline, a background job) sees only its stdin close.
//
// Thread-safety: one object is used by one thread at a time, except Signal, which any thread
// may call at any time; different objects are independent. The process should ignore SIGPIPE,
// or a write to a program that died ends it.
#ifndef TOVSEARCH_APP_OBJECTIVE_CHILD_PROCESS_H_
#define TOVSEARCH_APP_OBJECTIVE_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tov_app {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();
  // The longest line ReadLine takes; an answer is a number, so more is a fault of the program.
  static constexpr std::size_t kMaxLineBytes = 65536;

  // What a write or a read came to.
  enum class Io {
    kOk,
    kTimedOut,  // the deadline passed first
    kClosed,    // the program closed its end of the pipe (EPIPE, or end of file) but may still run
    kExited,    // the shell the program runs in has ended (not reaped yet: see Kill)
    kTooLong,   // more than kMaxLineBytes without a newline
  };

  ChildProcess() = default;
  // Stop(kStopGrace) when a program is running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `/bin/sh -c command`, after Kill() of any program still there. Throws
  // std::system_error when the pipes, the fork or the exec of /bin/sh fail; a command the shell
  // cannot find shows later, as exit status 127.
  void Start(const std::string& command);

  // True from Start until the program is reaped (by Kill or Stop), also once it has exited.
  // Like pid(), for the thread that uses the object.
  bool running() const { return m_pid > 0; }
  // The shell's process id, which is also the id of the program's process group.
  pid_t pid() const { return m_pid; }

  // Writes all of `data` to the program's stdin.
  Io Write(std::string_view data, Clock::time_point deadline);
  // Reads one line from the program's stdout into *line, without its '\n'. Bytes after the
  // newline stay buffered for the next read (HasBufferedOutput). When the shell has exited, what
  // it wrote before is still read: kExited comes only once no whole line is left.
  Io ReadLine(std::string* line, Clock::time_point deadline);
  // Bytes read after the last line returned.
  bool HasBufferedOutput() const { return !m_buffer.empty(); }
  // Buffered bytes, or bytes (or end of file) waiting in the pipe now.
  bool HasOutput();

  // Waits until the shell has exited or the deadline passed; true when it has exited. Does not
  // reap it, so its process group id stays reserved for Kill.
  bool WaitExit(Clock::time_point deadline);
  // Closes the program's stdin: for a program that reads lines, the request to end.
  void CloseInput();
  // Sends `signal` to the program's whole process group, from any thread. Never once the shell
  // is reaped: its id, free then, may already name another process.
  void Signal(int signal);
  // SIGKILL to the whole process group, then reaps the shell; returns its wait status (that of
  // its own exit when it had exited before). -1 when no program was running.
  int Kill();
  // Ends the program politely, then less so: closes its stdin, waits up to `grace` for the shell
  // to exit, SIGTERM to the group and up to `grace` more, then Kill. Returns the wait status.
  int Stop(std::chrono::milliseconds grace);

  // "exited with status 3", "was killed by signal 11": how a wait status ended the shell.
  static std::string DescribeStatus(int status);

  static constexpr std::chrono::milliseconds kStopGrace{1000};

 private:
  // Waits until `fd` is ready for `events`, the shell exits, or the deadline passes.
  Io WaitFor(int fd, short events, Clock::time_point deadline);
  void SignalLocked(int signal);  // with m_pidMutex held
  void CloseAll();

  // Guards m_pid against Signal from another thread: set by Start, and reset by Kill together
  // with the reaping, so a signal goes out only while the id is still ours.
  std::mutex m_pidMutex;
  pid_t m_pid = -1;
  int m_stdin = -1;   // our (non-blocking) write end of the program's stdin
  int m_stdout = -1;  // our (non-blocking) read end of the program's stdout
  int m_pidfd = -1;   // readable once the shell has exited; -1 where the kernel has none
  bool m_exited = false;
  bool m_endOfOutput = false;
  std::string m_buffer;  // bytes read from stdout, not yet returned as a line
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_CHILD_PROCESS_H_
