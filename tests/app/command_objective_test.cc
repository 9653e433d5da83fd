#include "app/objective/command_objective.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <limits>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/process_group.h"

namespace {

using tov_app::CommandObjective;
using tov_app::CommandSettings;
using tov_app::ObjectiveBroken;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A sum-of-squares objective for integer points, in the shell: `$$` is its process group.
// FAULT runs at a point whose first coordinate is 13.
std::string SumOfSquares(const std::string& fault, const std::string& atStart = "") {
  return atStart + "while read a b; do if [ \"$a\" = 13 ]; then " + fault +
         "; fi; echo $((a * a + b * b)); done";
}

// A fault of the program at the point (13, 0), the second of the points evaluated, and the
// warning it gives.
struct Fault {
  const char* fault;
  int failing;  // the point that fails
  const char* reason;
};

// The faults a program can have, point by point or in a block. Two answers to one line are a
// fault only point by point: in a block the second is the next point's answer.
std::vector<Fault> Faults(bool pointByPoint) {
  std::vector<Fault> faults{
      {"echo abc; continue", 2, "answer 'abc' is not a number"},
      {"echo; continue", 2, "the answer is an empty line"},
      {"exit 3", 2, "the objective exited with status 3"},
      {"kill -SEGV $$", 2, "the objective was killed by signal 11"},
      {"sleep 60", 2, "no answer within 0.3 s"},
      {"exec >&-; sleep 60", 2, "the objective closed its standard output"},
      // Answers, then exits: the next point is the one that finds it gone.
      {"echo 169; exit 0", 3, "the objective exited with status 0"},
  };
  if (pointByPoint) {
    faults.push_back(
        {"printf '1\\n2\\n'; continue", 2, "the objective answered with more than one line"});
  }
  return faults;
}

class CommandObjectiveTest : public testing::Test {
 protected:
  // As the program does: a write to a program that died must give EPIPE, not end the tests.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("command_objective_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A program that misbehaves in a way no case expects fails its test instead of hanging it.
  static constexpr double kPatienceSeconds = 60;

  CommandSettings Settings(const std::string& command) {
    CommandSettings settings;
    settings.command = command;
    settings.timeoutSeconds = kPatienceSeconds;
    settings.warn = [this](const std::string& line) { warnings_.push_back(line); };
    return settings;
  }

  // A file the programs append their process ids to (`echo $$ >> FILE`), read back.
  std::string PidFile(const char* name = "pids") const { return (dir_ / name).string(); }
  std::vector<pid_t> Pids(const char* name = "pids") const {
    std::vector<pid_t> pids;
    std::ifstream in(PidFile(name));
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
  }

  std::filesystem::path dir_;
  std::vector<std::string> warnings_;
};

TEST_F(CommandObjectiveTest, GetsTheValuesOfOneProgramKeptRunning) {
  CommandObjective f(Settings("echo $$ >> " + PidFile() +
                              "; exec python3 -u -c 'import sys\n"
                              "for line in sys.stdin:\n"
                              "    print(repr(sum(v * v for v in map(float, line.split()))))'"));
  const std::vector<std::vector<double>> points{
      {0.1, -2.5, 3.0}, {1e-300, 1e150, -0.0}, {0.30000000000000004, 7.0, -1.0 / 3.0}};
  for (const std::vector<double>& x : points) {
    double expected = 0.0;
    for (double v : x) expected += v * v;
    EXPECT_EQ(f(x), expected);
  }
  EXPECT_EQ(f.points(), 3);
  EXPECT_EQ(f.failures(), 0);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(Pids().size(), 1u);
}

TEST_F(CommandObjectiveTest, SendsEachPointAsOneLineOfSeventeenDigitNumbers) {
  const std::string got = (dir_ / "got").string();
  CommandObjective f(
      Settings("while read line; do printf '%s\\n' \"$line\" >> " + got + "; echo 0; done"));
  const std::vector<double> x{0.1, -2.0, 1e300, 5e-324, 123456789.125};
  EXPECT_EQ(f(x), 0.0);
  const std::vector<double> one{-0.5};
  EXPECT_EQ(f(one), 0.0);
  std::string expected;
  char number[40];
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::snprintf(number, sizeof number, "%.17g", x[i]);
    expected += (i == 0 ? "" : " ") + std::string(number);
  }
  expected += "\n-0.5\n";
  std::ifstream in(got);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

TEST_F(CommandObjectiveTest, TakesNumbersWithBlanksAndInAnyCaseAndNothingElse) {
  struct Case {
    const char* answer;  // the program's whole answer, with printf's escapes
    double value;        // NaN for a failed point
    const char* warning;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"2.5\\n", 2.5, nullptr},
      {"  -1e-3 \\t\\r\\n", -1e-3, nullptr},
      {"+4\\n", 4.0, nullptr},
      {"INF\\n", kInf, nullptr},
      {"-Inf\\n", -kInf, nullptr},
      {"nan\\n", nan, nullptr},
      {"NaN\\n", nan, nullptr},
      {"1e999\\n", kInf, nullptr},
      {"abc\\n", nan, "answer 'abc' is not a number"},
      {"1.5x\\n", nan, "answer '1.5x' is not a number"},
      {"1,5\\n", nan, "answer '1,5' is not a number"},
      {"0x10\\n", nan, "answer '0x10' is not a number"},
      {"1 2\\n", nan, "answer '1 2' is not a number"},
      {"a\\tb\\n", nan, "answer 'a?b' is not a number"},
      {" \\t\\n", nan, "the answer is an empty line"},
      {"\\n", nan, "the answer is an empty line"},
      {"1\\n2\\n", nan, "the objective answered with more than one line"},
      {"0123456789012345678901234567890123456789x\\n", nan,
       "answer '0123456789012345678901234567890123456789...' is not a number"},
  };
  for (const Case& c : cases) {
    warnings_.clear();
    CommandObjective f(
        Settings(std::string("while read a; do printf '%b' '") + c.answer + "'; done"));
    const double x[] = {1.0};
    const double value = f(x);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << c.answer;
    } else {
      EXPECT_EQ(value, c.value) << c.answer;
    }
    EXPECT_EQ(f.failures(), c.warning == nullptr ? 0 : 1) << c.answer;
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings_.empty()) << c.answer;
    } else {
      EXPECT_EQ(warnings_,
                std::vector<std::string>{"tovsearch: point 1: " + std::string(c.warning) +
                                         "; restarting the objective"});
    }
  }
}

TEST_F(CommandObjectiveTest, EachFaultGivesNaNAndAWarningAndTheNextPointWorks) {
  for (const Fault& c : Faults(true)) {
    warnings_.clear();
    CommandSettings settings = Settings(SumOfSquares(c.fault, "ulimit -c 0; "));
    settings.timeoutSeconds = 0.3;
    CommandObjective f(settings);
    const std::vector<std::vector<double>> points{{1, 2}, {13, 0}, {3, 4}, {5, 6}};
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double value = f(points[i]);
      if (static_cast<int>(i) + 1 == c.failing) {
        EXPECT_TRUE(std::isnan(value)) << c.fault;
      } else {
        EXPECT_EQ(value, points[i][0] * points[i][0] + points[i][1] * points[i][1]) << c.fault;
      }
    }
    EXPECT_EQ(f.failures(), 1) << c.fault;
    EXPECT_EQ(warnings_, std::vector<std::string>{"tovsearch: point " + std::to_string(c.failing) +
                                                  ": " + c.reason + "; restarting the objective"});
  }
}

TEST_F(CommandObjectiveTest, ACommandThatNeverWorksEndsTheRunAfterTenPoints) {
  struct Case {
    const char* command;
    const char* reason;
  };
  const Case cases[] = {
      {"exit 3", "the objective exited with status 3"},
      {"exit 2", "the objective exited with status 2"},
      {"while read a; do echo abc; done", "answer 'abc' is not a number"},
  };
  for (const Case& c : cases) {
    warnings_.clear();
    CommandObjective f(Settings(c.command));
    const double x[] = {1.0, 2.0};
    for (int point = 1; point < 10; ++point) EXPECT_TRUE(std::isnan(f(x))) << c.command;
    const std::string message =
        std::string("the objective failed on each of its first 10 points (last: ") + c.reason + ")";
    try {
      f(x);
      ADD_FAILURE() << c.command << ": the tenth failure did not end the run";
    } catch (const ObjectiveBroken& e) {
      EXPECT_EQ(e.what(), message);
    }
    // Broken for good: later calls throw at once, without starting it again, and each is a
    // failed point too.
    EXPECT_THROW(f(x), ObjectiveBroken);
    EXPECT_EQ(f.failures(), 11);
    ASSERT_EQ(warnings_.size(), 10u) << c.command;
    EXPECT_EQ(warnings_[0],
              "tovsearch: point 1: " + std::string(c.reason) + "; restarting the objective");
    EXPECT_EQ(warnings_[9], "tovsearch: point 10: " + std::string(c.reason));
  }
}

TEST_F(CommandObjectiveTest, ACommandThatCannotStartEndsTheRunAtItsFirstPointInOneLine) {
  const std::string text = (dir_ / "text").string();
  std::ofstream(text) << "echo 1\n";
  struct Case {
    std::string command;
    std::string reason;
  };
  const Case cases[] = {
      // Found out before any program starts.
      {"/nonexistent/prog", "/nonexistent/prog: No such file or directory"},
      {text + " --flag", text + ": Permission denied"},
      {dir_.string() + "; echo 1", dir_.string() + ": Is a directory"},
      {"no-such-program-xyz --flag", "no-such-program-xyz: not found"},
      // The shell says so (its own message is sent to /dev/null here).
      {"exec 2>/dev/null; no-such-program-xyz",
       "the shell exited with status 127 (command not found)"},
      {"exec 2>/dev/null; FOO=1 " + text,
       "the shell exited with status 126 (command not executable)"},
  };
  for (const Case& c : cases) {
    warnings_.clear();
    CommandObjective f(Settings(c.command));
    const double x[] = {1.0};
    const std::string message = "cannot start the command '" + c.command.substr(0, 40) +
                                (c.command.size() > 40 ? "...': " : "': ") + c.reason;
    try {
      f(x);
      ADD_FAILURE() << c.command << ": no exception";
    } catch (const ObjectiveBroken& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_THROW(f(x), ObjectiveBroken) << c.command;
    EXPECT_EQ(warnings_, std::vector<std::string>{}) << c.command;
  }
}

// Workers that leave the judgement to another process (brokenAfter 0) warn once, then fail each
// point at once.
TEST_F(CommandObjectiveTest, ACommandThatCannotStartWarnsOnceWhenItNeverEndsTheRun) {
  for (const std::string command : {"/nonexistent/prog", "exec 2>/dev/null; no-such-program-xyz"}) {
    warnings_.clear();
    CommandSettings settings = Settings(command);
    settings.brokenAfter = 0;
    CommandObjective f(settings);
    const double x[] = {1.0};
    for (int point = 1; point <= 12; ++point) {
      bool failed = false;
      EXPECT_TRUE(std::isnan(f(x, &failed))) << command;
      EXPECT_TRUE(failed) << command;
    }
    EXPECT_EQ(f.failures(), 12);
    ASSERT_EQ(warnings_.size(), 1u) << command;
    EXPECT_EQ(warnings_[0].rfind("tovsearch: cannot start the command '", 0), 0u) << warnings_[0];
  }
}

// The hint comes from the wait itself: the first program answers only once the hint is out (its
// sink makes the file the program waits for), the second never, at two points.
TEST_F(CommandObjectiveTest, HintsOnceAboutFlushingWhenTheFirstAnswerIsLate) {
  constexpr double kHintSeconds = 0.05;
  const std::string hint = "tovsearch: no answer after 0.05 s: does the program flush its output?";
  const std::string go = (dir_ / "go").string();
  {
    CommandSettings settings =
        Settings("while read a; do while [ ! -e " + go + " ]; do sleep 0.01; done; echo 1; done");
    settings.hintAfterSeconds = kHintSeconds;
    settings.warn = [this, &go](const std::string& line) {
      warnings_.push_back(line);
      std::ofstream{go};
    };
    CommandObjective f(settings);
    const double x[] = {1.0};
    EXPECT_EQ(f(x), 1.0);
    EXPECT_EQ(f(x), 1.0);
    EXPECT_EQ(f.failures(), 0);
    EXPECT_EQ(warnings_, std::vector<std::string>{hint});
  }
  warnings_.clear();
  CommandSettings settings = Settings("read a; sleep 600");
  settings.hintAfterSeconds = kHintSeconds;
  settings.timeoutSeconds = 0.2;
  CommandObjective f(settings);
  const double x[] = {1.0};
  EXPECT_TRUE(std::isnan(f(x)));
  EXPECT_TRUE(std::isnan(f(x)));
  EXPECT_EQ(warnings_,
            (std::vector<std::string>{
                hint, "tovsearch: point 1: no answer within 0.2 s; restarting the objective",
                "tovsearch: point 2: no answer within 0.2 s; restarting the objective"}));
}

// A program dies with the thread that started it (so that it dies with a killed run); the
// threads that evaluate come and go, so the objective starts its programs on one of its own.
TEST_F(CommandObjectiveTest, AProgramOutlivesTheEvaluatingThreadThatNeededIt) {
  CommandObjective f(Settings("echo $$ >> " + PidFile() + "; " + SumOfSquares("exit 1")));
  const double x[] = {3.0, 4.0};
  double first = 0.0;
  std::thread([&] { first = f(x); }).join();
  EXPECT_EQ(first, 25.0);
  EXPECT_EQ(f(x), 25.0);
  EXPECT_EQ(f.failures(), 0);
  EXPECT_EQ(warnings_, std::vector<std::string>{});
  EXPECT_EQ(Pids().size(), 1u);
}

TEST_F(CommandObjectiveTest, OneAnswerInTheFirstPointsKeepsTheRunGoing) {
  // The first copy answers once and exits; every later one fails at once.
  const std::string flag = (dir_ / "flag").string();
  CommandObjective f(
      Settings("[ -e " + flag + " ] && exit 3; touch " + flag + "; read a; echo 1; exit 3"));
  const double x[] = {1.0};
  EXPECT_EQ(f(x), 1.0);
  for (int point = 2; point <= 15; ++point) EXPECT_TRUE(std::isnan(f(x)));
  EXPECT_EQ(f.failures(), 14);
}

TEST_F(CommandObjectiveTest, AFirstPointThatFailsEndsARunThatAllowsOneFailure) {
  CommandSettings settings = Settings("exit 3");
  settings.brokenAfter = 1;
  CommandObjective f(settings);
  const double x[] = {1.0};
  try {
    f(x);
    ADD_FAILURE() << "the first failure did not end the run";
  } catch (const ObjectiveBroken& e) {
    EXPECT_STREQ(e.what(),
                 "the objective failed on its first point (the objective exited with status 3)");
  }
}

TEST_F(CommandObjectiveTest, EvaluatingThreadsEachGetACopyOfTheProgram) {
  struct Case {
    int threads, copies, started;
  };
  const Case cases[] = {{4, 4, 4}, {4, 2, 2}, {3, 0, 3}};
  constexpr int kPointsPerThread = 100;
  for (const Case& c : cases) {
    std::filesystem::remove(PidFile());
    // Each copy takes its time over its first answer, so the threads' first points overlap and
    // each needs a copy of its own (up to the limit).
    CommandSettings settings = Settings("echo $$ >> " + PidFile() +
                                        "; read a b; sleep 0.5; echo $((a * a + b * b)); "
                                        "while read a b; do echo $((a * a + b * b)); done");
    settings.copies = c.copies;
    CommandObjective f(settings);
    std::latch ready(c.threads);
    std::vector<int> wrong(static_cast<std::size_t>(c.threads), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        ready.arrive_and_wait();
        for (int i = 0; i < kPointsPerThread; ++i) {
          const double x[] = {static_cast<double>(t), static_cast<double>(i)};
          if (f(x) != t * t + i * i) ++wrong[static_cast<std::size_t>(t)];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < c.threads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0);
    EXPECT_EQ(f.failures(), 0);
    EXPECT_EQ(Pids().size(), static_cast<std::size_t>(c.started))
        << c.threads << " threads, " << c.copies << " copies";
  }
}

TEST_F(CommandObjectiveTest, ACopyThatCrashesIsSeenAtOnceWhileOthersRun) {
  // With a time-out this long, the warning below shows that the crash was seen when it
  // happened, not waited out as a silence, while three other copies kept their pipes open.
  CommandSettings settings = Settings(SumOfSquares("kill -SEGV $$", "ulimit -c 0; "));
  settings.copies = 4;
  settings.timeoutSeconds = 600;
  CommandObjective f(settings);
  std::latch ready(4);
  std::vector<int> wrong(4, 0), failed(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ready.arrive_and_wait();
      for (int i = 0; i < 50; ++i) {
        // Thread 0 crashes its copy at its 20th point.
        const double x[] = {t == 0 && i == 20 ? 13.0 : 100.0 + t, static_cast<double>(i)};
        const double value = f(x);
        if (std::isnan(value)) {
          ++failed[static_cast<std::size_t>(t)];
        } else if (value != x[0] * x[0] + x[1] * x[1]) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed, (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find(": the objective was killed by signal 11; restarting the objective"),
            std::string::npos)
      << warnings_[0];
}

TEST_F(CommandObjectiveTest, LeavesNoProcessBehind) {
  // Copies that ignore the end of their input and SIGTERM, each with a background grandchild
  // holding its pipes: only SIGKILL to the whole group ends them.
  {
    CommandSettings settings = Settings(
        "trap '' TERM; sleep 60 & echo $! >> " + PidFile("grandchildren") + "; echo $$ >> " +
        PidFile() + "; while :; do if read a; then echo 1; else sleep 0.05; fi; done");
    settings.copies = 3;
    CommandObjective f(settings);
    std::latch ready(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        ready.arrive_and_wait();
        for (int i = 0; i < 20; ++i) {
          const double x[] = {1.0};
          f(x);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(f.failures(), 0);
  }
  const std::vector<pid_t> groups = Pids();
  EXPECT_FALSE(groups.empty());
  for (pid_t group : groups) EXPECT_TRUE(tov_test::GroupEnds(group)) << "group " << group;
  const std::vector<pid_t> grandchildren = Pids("grandchildren");
  EXPECT_EQ(grandchildren.size(), groups.size());
  for (pid_t pid : grandchildren) EXPECT_TRUE(tov_test::ProcessEnds(pid)) << "process " << pid;
}

TEST_F(CommandObjectiveTest, ReadsAndWritesNumbersInTheCLocaleWhateverTheHostsLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8",
                           "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::string(std::localeconv()->decimal_point) == ",") {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  double value = 0.0;
  {
    CommandObjective f(
        Settings("while read a; do case $a in 0.5) echo 1.25;; *) echo \"$a\";; "
                 "esac; done"));
    const double x[] = {0.5};
    value = f(x);
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(value, 1.25) << "locale " << found;
  EXPECT_EQ(warnings_, std::vector<std::string>{});
}

TEST_F(CommandObjectiveTest, WarnsOnStandardErrorUnlessGivenASink) {
  CommandSettings settings;
  settings.command = "exit 5";
  CommandObjective f(settings);
  const double x[] = {1.0};
  testing::internal::CaptureStderr();
  f(x);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "tovsearch: point 1: the objective exited with status 5; restarting the "
            "objective\n");
}

TEST_F(CommandObjectiveTest, RefusesAnEmptyCommandAndNegativeCopies) {
  EXPECT_THROW(CommandObjective(Settings("")), std::invalid_argument);
  CommandSettings settings = Settings("cat");
  settings.copies = -1;
  EXPECT_THROW(CommandObjective{settings}, std::invalid_argument);
}

}  // namespace

namespace {

TEST_F(CommandObjectiveTest, CancelEndsACallWaitingForAnAnswerAndStartsNoMore) {
  // The program would answer only after the patience of the tests: Cancel must not wait for it.
  CommandObjective f(Settings("echo $$ >> " + PidFile() + "; read a; sleep 600; echo 1"));
  double value = 0.0;
  std::thread caller([&] {
    const double x[] = {1.0};
    value = f(x);
  });
  while (Pids().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  f.Cancel();
  caller.join();
  EXPECT_TRUE(std::isnan(value));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  const double y[] = {2.0};
  EXPECT_TRUE(std::isnan(f(y)));
  EXPECT_EQ(Pids().size(), 1u);  // no program was started for the second point
}

// The id of a program its slot has reaped, given to a new process (where the kernel lets the
// tests choose the next id): Cancel must not kill it.
TEST_F(CommandObjectiveTest, CancelSignalsNoProcessGroupItHasReaped) {
  CommandObjective f(Settings("echo $$ >> " + PidFile() + "; exit 3"));
  const double x[] = {1.0};
  EXPECT_TRUE(std::isnan(f(x)));  // the program exited, and was reaped
  ASSERT_EQ(Pids().size(), 1u);
  const pid_t reaped = Pids()[0];
  pid_t victim = -1;
  // Other processes of the machine may take the id first: try again a few times.
  for (int attempt = 0; attempt < 50 && victim != reaped; ++attempt) {
    if (victim > 0) {
      kill(victim, SIGKILL);
      waitpid(victim, nullptr, 0);
    }
    std::FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (last == nullptr) GTEST_SKIP() << "cannot choose the next process id here";
    const bool set = std::fprintf(last, "%d", static_cast<int>(reaped) - 1) > 0;
    if (std::fclose(last) != 0 || !set) GTEST_SKIP() << "cannot choose the next process id here";
    victim = fork();
    if (victim == 0) {
      setpgid(0, 0);  // a group with the reaped program's id
      pause();
      _exit(0);
    }
    ASSERT_GT(victim, 0);
    setpgid(victim, victim);
  }
  if (victim != reaped) {
    kill(victim, SIGKILL);
    waitpid(victim, nullptr, 0);
    GTEST_SKIP() << "the reaped program's id went to another process";
  }
  f.Cancel();
  // A SIGKILL from Cancel would have been taken before this SIGTERM.
  kill(victim, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(victim, &status, 0), victim);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace

// Rounds of points, through EvaluateRound.
class CommandRoundTest : public CommandObjectiveTest {
 protected:
  struct Round {
    std::vector<double> values;
    std::size_t evaluated = 0;
    std::string broken;
  };

  static Round Evaluate(CommandObjective& f, const std::vector<std::vector<double>>& points,
                        const std::stop_token& stop = {}) {
    std::vector<const double*> at;
    for (const std::vector<double>& x : points) at.push_back(x.data());
    Round round;
    round.values.assign(points.size(), 0.0);
    const int n = points.empty() ? 0 : static_cast<int>(points[0].size());
    round.evaluated = f.EvaluateRound(at, n, round.values, stop, &round.broken);
    return round;
  }
};

TEST_F(CommandRoundTest, SendsARoundToOneProgramInOneWriteAndTakesTheAnswersInOrder) {
  // This program reads three points before it answers any: one point at a time would hang.
  CommandSettings settings = Settings("echo $$ >> " + PidFile() +
                                      "; while read a b && read c d && read e f; do "
                                      "echo $((a * a + b * b)); echo $((c * c + d * d)); "
                                      "echo $((e * e + f * f)); done");
  CommandObjective f(settings);
  for (int round = 0; round < 2; ++round) {
    const Round got = Evaluate(f, {{1, 2}, {3, static_cast<double>(round)}, {-5, 6}});
    EXPECT_EQ(got.evaluated, 3u);
    EXPECT_EQ(got.values, (std::vector<double>{5, 9.0 + round * round, 61}));
    EXPECT_EQ(got.broken, "");
  }
  EXPECT_EQ(f.points(), 6);
  EXPECT_EQ(f.failures(), 0);
  EXPECT_EQ(Pids().size(), 1u);
}

TEST_F(CommandRoundTest, AFaultInABlockFailsItsPointAndTheRestGoToTheProgramStartedAgain) {
  const std::vector<std::vector<double>> points{{1, 2}, {13, 0}, {3, 4}, {5, 6}};
  for (const Fault& c : Faults(false)) {
    warnings_.clear();
    std::filesystem::remove(PidFile());
    CommandSettings settings =
        Settings(SumOfSquares(c.fault, "ulimit -c 0; echo $$ >> " + PidFile() + "; "));
    settings.timeoutSeconds = 0.3;
    settings.copies = 1;  // one block
    CommandObjective f(settings);
    const Round got = Evaluate(f, points);
    EXPECT_EQ(got.evaluated, points.size()) << c.fault;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (static_cast<int>(i) + 1 == c.failing) {
        EXPECT_TRUE(std::isnan(got.values[i])) << c.fault;
      } else {
        EXPECT_EQ(got.values[i], points[i][0] * points[i][0] + points[i][1] * points[i][1])
            << c.fault << ", point " << i + 1;
      }
    }
    EXPECT_EQ(f.failures(), 1) << c.fault;
    EXPECT_EQ(warnings_, std::vector<std::string>{"tovsearch: point " + std::to_string(c.failing) +
                                                  ": " + c.reason + "; restarting the objective"});
    EXPECT_EQ(Pids().size(), 2u) << c.fault;
  }
}

// Far longer than a shell takes to write a line.
constexpr auto kLeftOverArrives = std::chrono::milliseconds(300);

TEST_F(CommandRoundTest, AnExtraLineInABlockFailsOnePointByTheNextRound) {
  // The extra line shifts the answers after it; what is left over is seen after the block's
  // last answer when it is there already, else before the next round's first point.
  CommandSettings settings = Settings(SumOfSquares("printf '1\\n2\\n'; continue"));
  settings.copies = 1;
  CommandObjective f(settings);
  const Round first = Evaluate(f, {{1, 2}, {13, 0}, {3, 4}});
  EXPECT_EQ(first.evaluated, 3u);
  EXPECT_EQ(first.values[0], 5);
  // The shell writes the left-over answer a moment after the block's last one: give it the
  // time to arrive, or the next round would take it for its own answer.
  std::this_thread::sleep_for(kLeftOverArrives);
  const Round second = Evaluate(f, {{1, 1}});
  EXPECT_EQ(second.evaluated, 1u);
  EXPECT_EQ(f.failures(), 1);
  ASSERT_EQ(warnings_.size(), 1u);
  const std::string& warning = warnings_[0];
  EXPECT_TRUE(warning ==
                  "tovsearch: point 3: the objective answered with more than one line; "
                  "restarting the objective" ||
              warning ==
                  "tovsearch: point 4: the objective wrote a line it was not asked for; "
                  "restarting the objective")
      << warning;
}

TEST_F(CommandRoundTest, EachAnswerOfABlockHasTheWholeTimeOutFromTheOneBefore) {
  // 8 answers 0.1 s apart: the last comes long after the time-out from the write.
  CommandSettings settings = Settings("while read a b; do sleep 0.1; echo $((a + b)); done");
  settings.timeoutSeconds = 0.6;
  settings.copies = 1;
  CommandObjective f(settings);
  std::vector<std::vector<double>> points;
  for (int i = 0; i < 8; ++i) points.push_back({static_cast<double>(i), 1});
  const Round got = Evaluate(f, points);
  EXPECT_EQ(got.evaluated, points.size());
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(got.values[i], i + 1.0);
  EXPECT_EQ(f.failures(), 0);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(CommandRoundTest, AProgramThatLosesTheLinesItReadAheadGetsAHintBeforeItsTimeOut) {
  // `head` takes in the whole block, answers its first line and drops the others.
  CommandSettings settings = Settings("while l=$(head -n 1) && [ -n \"$l\" ]; do echo 1; done");
  settings.timeoutSeconds = 1.0;
  settings.hintAfterSeconds = 0.1;
  settings.copies = 1;
  CommandObjective f(settings);
  const Round got = Evaluate(f, {{1, 2}, {3, 4}, {5, 6}});
  EXPECT_EQ(got.values[0], 1.0);
  EXPECT_GE(f.failures(), 1);
  ASSERT_FALSE(warnings_.empty());
  EXPECT_EQ(warnings_.front(),
            "tovsearch: no answer to a point after its program answered the points written "
            "before it: does the program read more than the line it answers?");
}

TEST_F(CommandRoundTest, GivesTheValuesOfPointByPointOnAnyNumberOfProgramsUpToTheCopies) {
  const std::string command = "echo $$ >> " + PidFile() +
                              "; exec python3 -u -c 'import math, sys\n"
                              "for line in sys.stdin:\n"
                              "    a, b, c = map(float, line.split())\n"
                              "    print(repr(math.sin(a) * b + math.exp(c) / 3))'";
  std::vector<std::vector<double>> points;
  for (int i = 0; i < 60; ++i) points.push_back({0.37 * i, 1.0 / (i + 1), std::cos(i)});
  std::vector<double> expected;
  {
    CommandObjective byPoint(Settings(command));
    for (const std::vector<double>& x : points) expected.push_back(byPoint(x));
  }
  for (const int copies : {1, 3, 8}) {
    std::filesystem::remove(PidFile());
    CommandSettings settings = Settings(command);
    settings.copies = copies;
    CommandObjective f(settings);
    std::vector<double> values;
    // Rounds of several widths, so that the split changes as the times come in.
    std::size_t next = 0;
    for (const std::size_t width : {1u, 7u, 20u, 2u, 30u}) {
      const std::vector<std::vector<double>> round(
          points.begin() + static_cast<std::ptrdiff_t>(next),
          points.begin() + static_cast<std::ptrdiff_t>(next + width));
      const Round got = Evaluate(f, round);
      EXPECT_EQ(got.evaluated, width);
      values.insert(values.end(), got.values.begin(), got.values.end());
      next += width;
    }
    EXPECT_EQ(values, expected) << copies << " copies";
    EXPECT_EQ(f.failures(), 0);
    EXPECT_LE(Pids().size(), static_cast<std::size_t>(copies));
  }
}

TEST_F(CommandRoundTest, ABrokenCommandEndsTheRoundAtThePointThatBrokeIt) {
  CommandSettings settings = Settings("exit 3");
  settings.brokenAfter = 3;
  settings.copies = 1;
  CommandObjective f(settings);
  const std::vector<std::vector<double>> points(5, std::vector<double>{1, 2});
  const std::string message =
      "the objective failed on each of its first 3 points (last: the objective exited with "
      "status 3)";
  Round got = Evaluate(f, points);
  EXPECT_EQ(got.evaluated, 3u);
  EXPECT_EQ(got.broken, message);
  EXPECT_EQ(f.failures(), 3);
  ASSERT_EQ(warnings_.size(), 3u);
  EXPECT_EQ(warnings_[2], "tovsearch: point 3: the objective exited with status 3");
  got = Evaluate(f, points);
  EXPECT_EQ(got.evaluated, 0u);
  EXPECT_EQ(got.broken, message);
}

TEST_F(CommandRoundTest, AStoppedRoundSendsNoPoint) {
  CommandObjective f(Settings("echo $$ >> " + PidFile() + "; " + SumOfSquares("")));
  std::stop_source stop;
  stop.request_stop();
  const Round got = Evaluate(f, {{1, 2}, {3, 4}}, stop.get_token());
  EXPECT_EQ(got.evaluated, 0u);
  EXPECT_EQ(got.broken, "");
  EXPECT_TRUE(Pids().empty());
}

TEST_F(CommandRoundTest, CancelEndsARoundWaitingForAnswersWithNaN) {
  CommandSettings settings = Settings("echo $$ >> " + PidFile() + "; exec sleep 600");
  settings.copies = 4;
  CommandObjective f(settings);
  std::thread cancel([&] {
    // Once the round's first program has started.
    while (Pids().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.Cancel();
  });
  const Round got = Evaluate(f, std::vector<std::vector<double>>(8, std::vector<double>{1, 2}));
  cancel.join();
  EXPECT_EQ(got.evaluated, 8u);
  for (const double value : got.values) EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(f.failures(), 0);
  EXPECT_TRUE(warnings_.empty());
}
