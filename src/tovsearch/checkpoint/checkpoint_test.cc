// Checkpoints: a run saved at a step boundary and resumed ends exactly as one never stopped;
// bad files are refused with the line and leave the searcher as it was; a kill never leaves a
// half-written file.
#include "tovsearch/checkpoint/checkpoint.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/testing/checkpoint_files.h"
#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::AfterHeader;
using tov_testing::ReadFile;
using tov_testing::Resigned;
using tov_testing::TempFile;
using tov_testing::WithWord;
using tov_testing::WriteText;

double Bumpy(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (x[i] - 0.3) * (x[i] - 0.3) + 0.05 * std::sin(9.0 * x[i]);
  return sum;
}

void Configure(CTovSearcher& s, int scenario, int steps, const char* trace) {
  s.AddArg(-1.0, 1.0);
  s.AddArg(-2.0, 3.0);
  s.AddArg(0.0, 1.0);
  s.m_fun = Bumpy;
  s.m_maxPoints = 12;
  s.m_maxSteps = steps;
  s.m_scenario = scenario;
  s.m_seed = 21;
  s.m_log = 1;
  s.m_logName = trace;
}

struct Outcome {
  std::vector<double> centre;
  double value;
  int steps;
  int calls;
  std::string trace;  // the step entries, without the headers
  bool operator==(const Outcome&) const = default;
};

// The trace of several runs appended to one file, with every run's header taken out.
std::string WithoutHeaders(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t header = text.find("\n*** ", at);
    if (header == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, header - at);
    const std::size_t end = text.find('\n', header + 1);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

Outcome Of(const CTovSearcher& s, const std::string& trace) {
  return {std::vector<double>(s.m_center.m_args, s.m_center.m_args + s.m_center.m_count),
          s.m_minFun, s.m_steps, s.m_calls, WithoutHeaders(ReadFile(trace))};
}

TEST(Checkpoint, AResumedRunEndsExactlyAsOneNeverStopped) {
  constexpr int kSteps = 30;
  for (int scenario = 0; scenario <= 2; ++scenario) {
    TempFile whole("whole.txt");
    CTovSearcher uninterrupted;
    Configure(uninterrupted, scenario, kSteps, whole.c_str());
    uninterrupted.Find(nullptr);
    const Outcome expected = Of(uninterrupted, whole.path());
    for (const int stopAt : {0, 1, 7, 29}) {
      SCOPED_TRACE("scenario " + std::to_string(scenario) + ", saved at step " +
                   std::to_string(stopAt));
      TempFile trace("trace.txt");
      TempFile file("state.ckpt");
      {
        CTovSearcher first;
        Configure(first, scenario, stopAt, trace.c_str());
        first.Find(nullptr);
        tovsearch::SaveCheckpoint(first, file.path());
      }
      CTovSearcher resumed;
      resumed.m_fun = Bumpy;
      resumed.m_log = 1;
      resumed.m_logName = trace.c_str();
      tovsearch::LoadCheckpoint(resumed, file.path());
      EXPECT_EQ(resumed.m_steps, stopAt);
      resumed.m_maxSteps = kSteps;
      resumed.Find(nullptr);
      EXPECT_TRUE(Of(resumed, trace.path()) == expected);
    }
  }
}

TEST(Checkpoint, ABadFileIsRefusedWithItsLineAndTheSearcherStaysAsItWas) {
  TempFile file("state.ckpt");
  {
    CTovSearcher s;
    Configure(s, 2, 3, nullptr);
    s.m_log = 0;
    s.Find(nullptr);
    tovsearch::SaveCheckpoint(s, file.path());
  }
  const std::string good = ReadFile(file.path());
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string body = good.substr(0, good.rfind("checksum "));
  const std::vector<Case> cases = {
      {"empty", "", "empty file"},
      {"foreign", "hello\n", "line 1: not a tovsearch checkpoint"},
      {"newer", Resigned(replaced("tovsearch-checkpoint 3", "tovsearch-checkpoint 6")),
       "line 1: format version '6' is not 4, 3 or 2"},
      {"older", Resigned(replaced("tovsearch-checkpoint 3", "tovsearch-checkpoint 1")),
       "line 1: format version 1, written by an older tovsearch"},
      {"truncated in a line", good.substr(0, good.size() / 2), " line "},
      {"truncated after a line", good.substr(0, good.find("points")), "ends where 'points'"},
      {"no end", Resigned(replaced("end\n", "")), "expected 'end'"},
      {"no checksum", body, "ends where 'checksum' was expected"},
      {"checksum not hex", body + "checksum 12345678abcdefgh\n", "is not 16 hex digits"},
      {"edited", replaced("settings 3 ", "settings 30 "),
       "the checksum does not match the content"},
      {"damaged", replaced("counts 3", "counts 4"), "the checksum does not match the content"},
      {"garbage number", replaced("arguments 3", "arguments x"), "line 2: the number of arguments"},
      {"bad bounds", replaced("arg -1 1", "arg 1 -1"), "line 3: bounds out of order"},
      {"text after", good + "more\n", "text after the checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(file.path(), c.text);
    CTovSearcher s;
    s.AddArg(5.0, 6.0);
    s.m_maxSteps = 77;
    try {
      tovsearch::LoadCheckpoint(s, file.path());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    ASSERT_EQ(s.m_args.size(), 1u);
    EXPECT_EQ(s.m_args[0]->m_min, 5.0);
    EXPECT_EQ(s.m_maxSteps, 77);
  }
}

// A searcher's file with one word edited and signed again: refused by the field's own check,
// which names it, and the searcher stays as it was.
TEST(Checkpoint, EveryFieldOutOfItsRangeIsRefusedNamingTheLineAndTheField) {
  TempFile file("state.ckpt");
  {
    CTovSearcher s;
    Configure(s, 2, 3, nullptr);
    s.m_log = 0;
    s.Find(nullptr);
    tovsearch::SaveCheckpoint(s, file.path());
  }
  const std::string good = ReadFile(file.path());
  struct Case {
    const char* key;
    int word;
    const char* to;
    const char* message;
  };
  // The box is [-1, 1] x [-2, 3] x [0, 1]; point and centre lines hold the value first.
  const Case cases[] = {
      {"arguments", 1, "0", "line 2: the number of arguments '0' out of range"},
      {"arguments", 1, "-3", "line 2: the number of arguments '-3' out of range"},
      {"arg", 1, "nan", "line 3: lower bound is not finite"},
      {"arg", 2, "1e400", "line 3: upper bound '1e400' is not a number"},
      {"arg", 3, "1e300", "line 3: window centre out of range"},
      {"arg", 3, "-1.5", "line 3: window centre out of range"},
      {"arg", 4, "-0.25", "line 3: window width out of range"},
      {"arg", 4, "2.5", "line 3: window width out of range"},
      {"arg", 3, "0.5", "line 3: the window reaches outside the range"},
      {"arg", 5, "-1", "line 3: resolution below 0"},
      {"arg", 5, "inf", "line 3: resolution is not finite"},
      {"settings", 2, "5", "the points do not match the settings"},
      {"point", 2, "1e300", "coordinate out of range"},
      {"point", 3, "-2.5", "coordinate out of range"},
      {"point", 2, "nan", "coordinate is not finite"},
      {"center", 1, "2", "the centre has neither 0 nor every coordinate"},
      {"center", 3, "-7", "coordinate out of range"},
      {"best", 2, "2", "the centre flag '2' out of range"},
      {"counts", 1, "-1", "steps '-1' out of range"},
      {"counts", 2, "1e10", "evaluations '1e10' is not an integer"},
      {"counts", 2, "2147483648", "evaluations '2147483648' out of range"},
      {"settings", 1, "-1", "step limit '-1' out of range"},
      {"settings", 2, "-12", "points '-12' out of range"},
      {"settings", 3, "3", "scenario '3' out of range"},
      {"settings", 4, "0", "decrease is not above 0"},
      {"settings", 5, "inf", "increase is not finite"},
      {"settings", 6, "-1", "seed '-1' is not a 32-bit count"},
      {"settings", 7, "-2", "threads '-2' out of range"},
      {"settings", 8, "-1", "evaluation limit '-1' out of range"},
      {"settings", 9, "-1", "pause '-1' out of range"},
      {"generator", 1, "4294967296", "generator state '4294967296' is not a 32-bit count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " word " + std::to_string(c.word) + " = " + c.to);
    WriteText(file.path(), Resigned(WithWord(good, c.key, c.word, c.to)));
    CTovSearcher s;
    s.AddArg(5.0, 6.0);
    try {
      tovsearch::LoadCheckpoint(s, file.path());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    ASSERT_EQ(s.m_args.size(), 1u);
    EXPECT_EQ(s.m_args[0]->m_min, 5.0);
  }
}

TEST(Checkpoint, ATargetOrASourceThatIsNotARegularFileIsLeftAlone) {
  TempFile fifo("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CTovSearcher s;
  s.AddArg(0.0, 1.0);
  // Loading does not wait for a writer; saving does not replace the node.
  EXPECT_THROW(tovsearch::LoadCheckpoint(s, fifo.path()), std::runtime_error);
  EXPECT_THROW(tovsearch::SaveCheckpoint(s, fifo.path()), std::runtime_error);
  EXPECT_THROW(tovsearch::LoadCheckpoint(s, "/dev/zero"), std::runtime_error);
  EXPECT_THROW(tovsearch::SaveCheckpoint(s, "/dev/null"), std::runtime_error);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(Checkpoint, AProcessKilledWhileSavingAfterEveryStepLeavesAFileThatResumes) {
  constexpr int kSteps = 400;
  TempFile whole("whole.txt");
  CTovSearcher uninterrupted;
  Configure(uninterrupted, 1, kSteps, nullptr);
  uninterrupted.m_log = 0;
  uninterrupted.Find(nullptr);

  TempFile file("state.ckpt");
  // Delays drawn once from a fixed seed, so the test is repeatable.
  for (const int delayUs : {3000, 11000, 27000, 60000}) {
    SCOPED_TRACE(delayUs);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves at every step boundary, from the notify hook on the run's thread.
      CTovSearcher s;
      Configure(s, 1, kSteps, nullptr);
      s.m_log = 0;
      CTovMessageQueue queue(4);
      _ThreadInfo info{};
      info.hWnd = &queue;
      struct Hook {
        CTovSearcher* s;
        CTovMessageQueue* q;
        const std::string* file;
      } hook{&s, &queue, &file.path()};
      queue.SetNotify(
          [](void* c) {
            Hook& h = *static_cast<Hook*>(c);
            TovMessage m{};
            while (h.q->Get(&m, 0) == 1) {
              if (m.message == WM_SEARCH_NOTIFY && m.wParam == NOTIFY_STEP) {
                tovsearch::SaveCheckpoint(*h.s, *h.file);
              }
            }
          },
          &hook);
      s.m_yieldMs = 0;
      s.Find(&info);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delayUs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!std::ifstream(file.path())) continue;  // killed before the first save
    CTovSearcher resumed;
    resumed.m_fun = Bumpy;
    tovsearch::LoadCheckpoint(resumed, file.path());
    resumed.Find(nullptr);
    EXPECT_EQ(resumed.m_minFun, uninterrupted.m_minFun);
    EXPECT_EQ(resumed.m_calls, uninterrupted.m_calls);
    EXPECT_EQ(resumed.m_steps, uninterrupted.m_steps);
  }
}

}  // namespace
