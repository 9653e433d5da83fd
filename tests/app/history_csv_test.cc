#include "app/output/history_csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::vector<std::string> kNames = {"a", "b"};

// The history of a run that found better values at its evaluations 1, 4 and 9.
void WriteFirstRun(const std::string& file, bool stopBefore9) {
  tov_app::History history;
  ASSERT_EQ(history.Open(file, kNames, false), "");
  const double x[] = {0.5, 0.25};
  history.Offer(1, 0, 8.0, x);
  history.Offer(2, 0, 9.0, x);  // no better: no row
  history.Offer(4, 1, 3.0, x);
  if (!stopBefore9) history.Offer(9, 2, 1.0, x);
  history.Close();
}

TEST(History, ARunWritesTheHeaderAndARowAtEachNewBest) {
  const std::string file = testing::TempDir() + "history-new.csv";
  WriteFirstRun(file, false);
  EXPECT_EQ(ReadAll(file),
            "evaluation,step,value,a,b\n"
            "1,0,8,0.5,0.25\n"
            "4,1,3,0.5,0.25\n"
            "9,2,1,0.5,0.25\n");
  std::remove(file.c_str());
}

TEST(History, AResumedRunAppendsNumbersOnAndDropsTheRowsMadeAgain) {
  // The first run was killed after its evaluation 9 and resumed from a checkpoint of 5
  // evaluations: its evaluations 6 to 9 are made again, the row of 9 must appear once, and the
  // file must be the history of a run never stopped.
  const std::string file = testing::TempDir() + "history-resume.csv";
  WriteFirstRun(file, false);
  const std::string whole = ReadAll(file);
  tov_app::History history;
  ASSERT_EQ(history.Open(file, kNames, true), "");
  const double x[] = {0.5, 0.25};
  history.Offer(4, 0, 1.0, x);  // the run's evaluation 9, held until the numbering is known
  history.Offer(5, 0, 2.0, x);  // no better than 1
  history.Align(11, 6, 3);      // the step boundary after this process's 6th: 11 in all
  history.Offer(7, 3, 0.5, x);  // the run's evaluation 12
  history.Finish(12, 7, 3, 0.5, x);
  EXPECT_EQ(history.Close(), 0);
  EXPECT_EQ(ReadAll(file), whole + "12,3,0.5,0.5,0.25\n");
  std::remove(file.c_str());
}

TEST(History, AResumedRunEndedBeforeAnyStepTakesItsNumberingFromTheResult) {
  const std::string file = testing::TempDir() + "history-resume-short.csv";
  WriteFirstRun(file, true);  // rows 1 and 4
  tov_app::History history;
  ASSERT_EQ(history.Open(file, kNames, true), "");
  const double x[] = {0.5, 0.25};
  history.Offer(2, 0, 2.5, x);  // the run's evaluation 7 of 8
  history.Finish(8, 3, 2, 2.5, x);
  EXPECT_EQ(history.Close(), 0);
  EXPECT_EQ(ReadAll(file),
            "evaluation,step,value,a,b\n"
            "1,0,8,0.5,0.25\n"
            "4,1,3,0.5,0.25\n"
            "7,2,2.5,0.5,0.25\n");
  std::remove(file.c_str());
}

TEST(History, AResumedRunRefusesTheHistoryOfAnotherProblem) {
  const std::string file = testing::TempDir() + "history-other.csv";
  WriteFirstRun(file, false);
  tov_app::History history;
  const std::string error = history.Open(file, {"a", "b", "c"}, true);
  EXPECT_NE(error.find("not the history of this problem"), std::string::npos) << error;
  std::remove(file.c_str());
}

}  // namespace
