#include "app/output/progress.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

tov_app::ProgressState State(int steps, int maxSteps, int calls, bool hasBest, double best) {
  tov_app::ProgressState state;
  state.steps = steps;
  state.maxSteps = maxSteps;
  state.calls = calls;
  state.hasBest = hasBest;
  state.best = best;
  return state;
}

TEST(Progress, BarFillsInProportionToTheSteps) {
  // 60 columns less the last one, the opening bracket and the 32 of the text after the bar:
  // a bar of 26.
  EXPECT_EQ(tov_app::FormatBar(State(500, 1000, 10020, true, 0.25), 60),
            "[#############-------------]  50%  step 500/1000  best 0.25");
  // A line short of the terminal's last column; a wide terminal stops the bar at 40.
  EXPECT_EQ(tov_app::FormatBar(State(1, 4, 0, false, 0.0), 39),
            "[##--------]  25%  step 1/4  best none");
  EXPECT_EQ(tov_app::FormatBar(State(1, 4, 0, false, 0.0), 20), " 25%  best none");
  EXPECT_EQ(tov_app::FormatBar(State(4, 4, 0, true, -1.5e-7), 200),
            "[########################################] 100%  step 4/4  best -1.5e-07");
  // A run without steps is complete as soon as its initial points are done.
  EXPECT_EQ(tov_app::FormatBar(State(0, 0, 20, true, 3.0), 36),
            "[##########] 100%  step 0/0  best 3");
}

TEST(ProgressBar, KeepsTheBestValueWholeAtNarrowWidths) {
  // The text after the bar is 44 wide: " 12%", "  step 123456/1000000", "  best -1.23457e-05".
  // The bar shrinks to a single cell, then goes with its brackets, then the step field goes;
  // only " 12%  best -1.23457e-05" (23) itself is ever cut.
  const tov_app::ProgressState state = State(123456, 1000000, 2469140, true, -1.234567e-5);
  struct Case {
    int width;
    const char* line;
  };
  const Case cases[] = {
      {120,
       "[####------------------------------------]  12%  step 123456/1000000  best -1.23457e-05"},
      {80, "[###-----------------------------]  12%  step 123456/1000000  best -1.23457e-05"},
      {50, "[--]  12%  step 123456/1000000  best -1.23457e-05"},
      {49, "[-]  12%  step 123456/1000000  best -1.23457e-05"},
      {48, " 12%  step 123456/1000000  best -1.23457e-05"},
      {45, " 12%  step 123456/1000000  best -1.23457e-05"},
      {44, " 12%  best -1.23457e-05"},
      {40, " 12%  best -1.23457e-05"},
      {30, " 12%  best -1.23457e-05"},
      {24, " 12%  best -1.23457e-05"},
      {23, " 12%  best -1.23457e-0"},
      {20, " 12%  best -1.23457"},
      {10, " 12%  bes"},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string line = tov_app::FormatBar(state, c.width);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), static_cast<std::size_t>(c.width - 1));
  }
}

TEST(Progress, LinesAppearAtEveryTenthAndEndWithoutRepeating) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    tov_app::ProgressDisplay display(tov_app::ProgressDisplay::Mode::kLines, out, 80);
    display.Update(State(5, 100, 100, true, 9.0), 0.1);    // nothing due yet
    display.Update(State(10, 100, 200, true, 8.0), 0.2);   // a tenth
    display.Update(State(11, 100, 220, true, 7.0), 0.3);   // same tenth, too soon
    display.Update(State(12, 100, 240, true, 6.0), 1.25);  // a second without a line
    display.Update(State(100, 100, 2000, true, 0.5), 2.0);
    display.Finish(State(100, 100, 2000, true, 0.5));  // shown already
  }
  std::rewind(out);
  std::string text;
  for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
  std::fclose(out);
  EXPECT_EQ(text,
            "progress  10%: step 10 of 100, 200 evaluations, best 8\n"
            "progress  12%: step 12 of 100, 240 evaluations, best 6\n"
            "progress 100%: step 100 of 100, 2000 evaluations, best 0.5\n");
}

// A run of 1000 evaluations so far, 4 s in: 250 evaluations a second.
tov_app::ProgressState Limited(long long maxEvals, double timeLimit) {
  tov_app::ProgressState state = State(7, 1000, 1000, true, 0.25);
  state.maxEvals = maxEvals;
  state.timeLimit = timeLimit;
  state.seconds = 4.0;
  state.stepLimitEnds = false;
  return state;
}

TEST(Progress, CountsTowardTheBudgetOrTheTimeLimitWhicheverIsNearer) {
  struct Case {
    tov_app::ProgressState state;
    const char* bar;  // 80 columns
    const char* line;
  };
  const Case cases[] = {
      {Limited(2000, 0.0),
       "[##############--------------]  50%  eval 1000/2000  250/s  4 s left  best 0.25",
       "progress  50%: 1000 of 2000 evaluations, 250/s, 4 s left, best 0.25"},
      {Limited(0, 16.0),
       "[########------------------------]  25%  eval 1000  250/s  12 s left  best 0.25",
       "progress  25%: 1000 evaluations, 250/s, 12 s left, best 0.25"},
      // The time limit comes first: 8 of 10 s, where the budget is a tenth spent.
      {Limited(10000, 5.0),
       "[#####################------]  80%  eval 1000/10000  250/s  1 s left  best 0.25",
       "progress  80%: 1000 of 10000 evaluations, 250/s, 1 s left, best 0.25"},
      // Neither: the hybrid ends when its searches stall, so no share, only the counts.
      {Limited(0, 0.0), "step 7  eval 1000  250/s  best 0.25",
       "progress: step 7, 1000 evaluations, 250/s, best 0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tov_app::FormatBar(c.state, 80), c.bar);
    EXPECT_EQ(tov_app::FormatLine(c.state), c.line);
  }
  // Narrow: the bar goes, then the counts; the percent and the best value stay.
  EXPECT_EQ(tov_app::FormatBar(Limited(2000, 0.0), 40), " 50%  best 0.25");
  EXPECT_EQ(tov_app::FormatBar(Limited(0, 0.0), 20), "best 0.25");
  // Large rates in thousands or millions.
  tov_app::ProgressState fast = Limited(0, 0.0);
  fast.calls = 2345678;
  EXPECT_EQ(tov_app::FormatLine(fast), "progress: step 7, 2345678 evaluations, 586k/s, best 0.25");
  fast.seconds = 0.1;
  EXPECT_EQ(tov_app::FormatLine(fast), "progress: step 7, 2345678 evaluations, 23M/s, best 0.25");
  // Before a rate means anything, neither it nor the time left from it is shown.
  tov_app::ProgressState early = Limited(2000, 0.0);
  early.seconds = 0.0;
  EXPECT_EQ(tov_app::FormatLine(early), "progress  50%: 1000 of 2000 evaluations, best 0.25");
}

TEST(Progress, ANoticeTakesALineOfItsOwnAndQuietShowsNone) {
  for (const auto mode :
       {tov_app::ProgressDisplay::Mode::kLines, tov_app::ProgressDisplay::Mode::kBar,
        tov_app::ProgressDisplay::Mode::kNone}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    tov_app::ProgressDisplay display(mode, out, 80);
    display.Notice("stopping: waiting for the evaluations in progress");
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    std::fclose(out);
    switch (mode) {
      case tov_app::ProgressDisplay::Mode::kLines:
        EXPECT_EQ(text, "stopping: waiting for the evaluations in progress\n");
        break;
      case tov_app::ProgressDisplay::Mode::kBar:
        EXPECT_EQ(text, "\rstopping: waiting for the evaluations in progress\033[K\n");
        break;
      case tov_app::ProgressDisplay::Mode::kNone:
        EXPECT_EQ(text, "");
        break;
    }
  }
}

}  // namespace
