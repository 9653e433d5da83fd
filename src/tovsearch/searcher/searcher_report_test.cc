// The text report of a search.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::AfterHeader;
using tov_testing::ReadFile;
using tov_testing::TempFile;

// Adaptive and Shadowed share code 1 on purpose: with info.scenario at 1, the report can name just
// one of them, which pins the lookup to the first match in table order.
_NameItem kScenarios[] = {{"Fixed", 0}, {"Adaptive", 1}, {"Shadowed", 1}, {"Gradient", 2}};
_NameItem kStates[] = {{"Converged", STATE_CONVERGED}, {"Stopped", STATE_STOPPED}};

// A searcher after a run: two arguments, a best point, counts.
class Report : public testing::Test {
 protected:
  // The searcher is filled by hand and Find is not called, so every number in the expected text is
  // known exactly and no random draw is involved.
  void SetUp() override {
    searcher.AddArg(-1.0, 1.0);
    searcher.AddArg(0.0, 4.0);
    const double best[] = {0.5, 2.0};
    searcher.m_center = CTovPoint(best, 2, 0.25);
    searcher.m_steps = 12;
    searcher.m_calls = 345;
    searcher.m_maxSteps = 7;  // the report shows the record's limits, not these
    searcher.m_maxPoints = 8;
    searcher.m_comment = "test run";
    info.scenarioNames = kScenarios;
    info.scenarioCount = 4;
    info.stateNames = kStates;
    info.stateCount = 2;
    // A million is printed as 1e+06, so this value also pins the short number format of the limits
    // line.
    info.maxSteps = 1000000;
    info.maxPoints = 20;
    info.scenario = 1;
    info.state = STATE_CONVERGED;
    info.elapsed = 2.0;
  }

  // WriteResalt appends to the file, so a test that reports twice has to split the text itself
  // instead of calling this again.
  std::string Write() {
    searcher.WriteResalt(&info, file.c_str());
    return AfterHeader(ReadFile(file.path()));
  }

  // Declared before the searcher and therefore destroyed after it: WriteResalt leaves
  // m_fileLog.m_name pointing at this object's name text.
  TempFile file{"report.txt"};
  CTovSearcher searcher;
  _ThreadInfo info{};
};

TEST_F(Report, ListsProblemSettingsStateAndOutcomeLineByLine) {
  EXPECT_EQ(Write(),
            "Comment: test run\n"
            "Arg1 : -1, 1\n"
            "Arg2 : 0, 4\n"
            "Scenario: Adaptive\n"  // the first entry with the code
            "MaxSteps: 1e+06, MaxPoints: 20\n"
            "State: Converged\n"
            "Fun: 0.25, Args: 0.5, 2\n"
            "Steps: 12, Count calls function: 345\n"
            "Elapsed time (sec.) : 2\n");
}

// The two lookups fail differently: scenario code 9 removes its whole line, while a state code
// without an entry keeps the label with nothing after it.
TEST_F(Report, UnknownCodesDropTheScenarioLineAndTheStateName) {
  info.scenario = 9;
  info.state = 0;
  EXPECT_EQ(Write(),
            "Comment: test run\nArg1 : -1, 1\nArg2 : 0, 4\n"
            "MaxSteps: 1e+06, MaxPoints: 20\n"
            "State: \n"
            "Fun: 0.25, Args: 0.5, 2\nSteps: 12, Count calls function: 345\n"
            "Elapsed time (sec.) : 2\n");
}

// A matching entry with a null name is not an unknown code: the Scenario line stays, with empty
// text. A state count of 0 must hide the table even though its pointer is still set.
TEST_F(Report, EmptyTablesNullNamesAndNoCommentLeaveTheLabels) {
  _NameItem unnamed[] = {{nullptr, 1}};
  info.scenarioNames = unnamed;
  info.scenarioCount = 1;
  info.stateCount = 0;
  searcher.m_comment = nullptr;
  const std::string text = Write();
  EXPECT_EQ(text.substr(0, 10), "Comment: \n");
  // The pattern includes the start of the following line, which proves that nothing was written
  // after the label.
  EXPECT_NE(text.find("\nScenario: \nMaxSteps: "), std::string::npos);
  EXPECT_NE(text.find("\nState: \nFun: "), std::string::npos);
}

// The scenario, limits, state and time come from the record, so they appear in full although the
// searcher holds no arguments and no best point.
TEST_F(Report, AnEmptySearcherWritesNoArgumentLinesAndNoCoordinates) {
  CTovSearcher empty;
  empty.WriteResalt(&info, file.c_str());
  EXPECT_EQ(AfterHeader(ReadFile(file.path())),
            "Comment: \nScenario: Adaptive\nMaxSteps: 1e+06, MaxPoints: 20\nState: Converged\n"
            "Fun: 0, Args: \nSteps: 0, Count calls function: 0\nElapsed time (sec.) : 2\n");
}

TEST_F(Report, WithoutARecordOnlyTheSearchersOwnLinesAreWritten) {
  searcher.WriteResalt(nullptr, file.c_str());
  EXPECT_EQ(AfterHeader(ReadFile(file.path())),
            "Comment: test run\nArg1 : -1, 1\nArg2 : 0, 4\n"
            "Fun: 0.25, Args: 0.5, 2\nSteps: 12, Count calls function: 345\n");
}

// Host text must never serve as a printf format: %s and %n would then read or write through
// arguments that were not passed.
TEST_F(Report, HostTextsAreWrittenAsTheyAre) {
  searcher.m_comment = "100% %s %n %d";
  _NameItem odd[] = {{"%x%%", 1}};
  info.scenarioNames = odd;
  info.scenarioCount = 1;
  const std::string text = Write();
  // The label takes 9 characters, the comment 13 and the line break 1, which gives 23.
  EXPECT_EQ(text.substr(0, 23), "Comment: 100% %s %n %d\n");
  EXPECT_NE(text.find("\nScenario: %x%%\n"), std::string::npos);
}

TEST_F(Report, TwoReportsAppendTwoHeadersAndTwoReports) {
  const std::string one = Write();
  searcher.m_steps = 13;
  searcher.WriteResalt(&info, file.c_str());
  const std::string both = ReadFile(file.path());
  // The first header begins at offset 0, so searching from offset 1 finds the second one.
  const std::string second = AfterHeader(both.substr(both.find("\n*** ", 1)));
  EXPECT_EQ(both.find("\n*** "), 0u);
  // The header opens with a line break, so the next break, searched from offset 1, ends the header
  // line and the first report starts one character later.
  EXPECT_EQ(both.substr(both.find('\n', 1) + 1, one.size()), one);
  EXPECT_NE(second.find("\nSteps: 13, "), std::string::npos);
}

// Trace and report share m_fileLog, so the trace has to be closed before the log is pointed at the
// report file.
TEST_F(Report, TheLogIsClosedAfterwardsAndAnOpenTraceIsClosedFirst) {
  TempFile trace("trace.txt");
  searcher.m_fileLog.m_name = trace.c_str();
  ASSERT_EQ(searcher.m_fileLog.Open(), 1);
  searcher.m_fileLog.PutStr("trace text");
  Write();
  // PutStr returns 0 because the log is closed by now.
  EXPECT_EQ(searcher.m_fileLog.PutStr("x"), 0);
  // This compares pointers: the name is borrowed, not copied, and the log keeps the report's name
  // after the call.
  EXPECT_EQ(searcher.m_fileLog.m_name, file.c_str());
  // The trace holds just its own text, so no report line went into the file that was open before.
  EXPECT_EQ(AfterHeader(ReadFile(trace.path())), "trace text");
}

TEST_F(Report, AnUnopenableFileLeavesNoFileAndTheSearcherUnchanged) {
  const char* name = "/nonexistent-dir/report.txt";
  searcher.WriteResalt(&info, name);
  struct stat st {};
  EXPECT_NE(stat(name, &st), 0);
  EXPECT_EQ(searcher.m_steps, 12);
  EXPECT_EQ(searcher.m_center.m_value, 0.25);
  // A failed open must leave a null handle, since Find reads m_file to decide whether the log was
  // already open.
  EXPECT_EQ(searcher.m_fileLog.m_file, nullptr);
}

}  // namespace
