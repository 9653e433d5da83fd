#include "app/objective/child_process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/app/process_group.h"

namespace {

using tov_app::ChildProcess;
using Io = ChildProcess::Io;

// Long enough for any of these programs to start and answer on a loaded machine; a test that
// waits this long has failed anyway.
constexpr std::chrono::seconds kPatience{20};

ChildProcess::Clock::time_point Soon() { return ChildProcess::Clock::now() + kPatience; }

class ChildProcessTest : public testing::Test {
 protected:
  // As the program does: a write to a program that died must give EPIPE, not end the tests.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(ChildProcessTest, StartsTheProgramWithDefaultSignalsInAGroupOfItsOwn) {
  // The parent ignores SIGPIPE and blocks SIGUSR1: neither may reach the program, or `yes | head`
  // in an objective would never end and a blocked signal could never stop it.
  sigset_t usr1, previous;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &previous);
  ChildProcess child;
  // grep reads its own status: the shell's own may show the signals it blocks while it waits.
  child.Start("exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  EXPECT_EQ(getpgid(child.pid()), child.pid());
  std::string line;
  ASSERT_EQ(child.ReadLine(&line, Soon()), Io::kOk);
  EXPECT_EQ(line, "SigBlk:\t0000000000000000");
  ASSERT_EQ(child.ReadLine(&line, Soon()), Io::kOk);
  EXPECT_EQ(line, "SigIgn:\t0000000000000000");
  EXPECT_EQ(ChildProcess::DescribeStatus(child.Stop(ChildProcess::kStopGrace)),
            "exited with status 0");
}

// What makes a killed parent take its programs along: the program dies with the thread that
// started it.
TEST_F(ChildProcessTest, TheProgramDiesWithTheThreadThatStartedIt) {
  ChildProcess child;
  std::thread([&child] { child.Start("exec sleep 60"); }).join();
  EXPECT_TRUE(child.WaitExit(Soon()));
  EXPECT_EQ(ChildProcess::DescribeStatus(child.Kill()), "was killed by signal 9");
}

TEST_F(ChildProcessTest, AnotherChildHoldsNoneOfItsPipes) {
  // `cat` ends at the end of its input, which comes only when no process holds the write end:
  // a second program that inherited it would keep the first one alive until the time-out.
  ChildProcess first, second;
  first.Start("exec cat");
  second.Start("exec sleep 60");
  first.CloseInput();
  EXPECT_TRUE(first.WaitExit(Soon()));
  EXPECT_EQ(ChildProcess::DescribeStatus(first.Kill()), "exited with status 0");
  EXPECT_EQ(ChildProcess::DescribeStatus(second.Kill()), "was killed by signal 9");
}

TEST_F(ChildProcessTest, ReadsWholeLinesFromPiecesAndKeepsWhatFollows) {
  ChildProcess child;
  child.Start("printf 'ab'; sleep 0.1; printf 'c\\nd\\ne'; sleep 0.1; printf '\\n'; read x");
  std::string line;
  ASSERT_EQ(child.ReadLine(&line, Soon()), Io::kOk);
  EXPECT_EQ(line, "abc");
  EXPECT_TRUE(child.HasBufferedOutput());
  ASSERT_EQ(child.ReadLine(&line, Soon()), Io::kOk);
  EXPECT_EQ(line, "d");
  ASSERT_EQ(child.ReadLine(&line, Soon()), Io::kOk);
  EXPECT_EQ(line, "e");
  EXPECT_FALSE(child.HasBufferedOutput());
}

TEST_F(ChildProcessTest, SeesTheShellExitWhileAGrandchildHoldsThePipe) {
  // The background sleep keeps stdout open, so no end of file comes: the shell's exit must be
  // seen by itself, long before the deadline.
  ChildProcess child;
  child.Start("sleep 60 & printf 'partial'; exit 4");
  const pid_t group = child.pid();
  std::string line;
  EXPECT_EQ(child.ReadLine(&line, Soon()), Io::kExited);
  // Kill reaches the sleep too, although the shell that started it is gone.
  EXPECT_EQ(ChildProcess::DescribeStatus(child.Kill()), "exited with status 4");
  EXPECT_TRUE(tov_test::GroupEnds(group));
}

TEST_F(ChildProcessTest, GivesUpAtTheDeadline) {
  ChildProcess child;
  child.Start("exec sleep 60");
  std::string line;
  EXPECT_EQ(child.ReadLine(&line, ChildProcess::Clock::now() + std::chrono::milliseconds(50)),
            Io::kTimedOut);
  // A full pipe that nobody reads: the write waits for room until the deadline.
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(child.Write(big, ChildProcess::Clock::now() + std::chrono::milliseconds(50)),
            Io::kTimedOut);
  EXPECT_EQ(ChildProcess::DescribeStatus(child.Kill()), "was killed by signal 9");
}

TEST_F(ChildProcessTest, StopEscalatesUntilTheProgramEnds) {
  struct Case {
    const char* command;
    const char* ended;
  };
  const Case cases[] = {
      // Ends at the end of its input.
      {"exec cat", "exited with status 0"},
      // Ignores its input, ends on SIGTERM.
      {"exec 2>/dev/null; trap 'exit 7' TERM; while :; do sleep 0.05; done",
       "exited with status 7"},
      // Ignores both: only SIGKILL ends it.
      {"trap '' TERM; while :; do sleep 0.05; done", "was killed by signal 9"},
  };
  for (const Case& c : cases) {
    ChildProcess child;
    child.Start(c.command);
    const pid_t group = child.pid();
    EXPECT_EQ(ChildProcess::DescribeStatus(child.Stop(std::chrono::milliseconds(200))), c.ended)
        << c.command;
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(tov_test::GroupEnds(group)) << c.command;
  }
}

}  // namespace
