#include "app/progress.h"

#include <gtest/gtest.h>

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
  // A narrow terminal keeps a bar of 10 and cuts the line short of its last column; a wide
  // one stops the bar at 40.
  EXPECT_EQ(tov_app::FormatBar(State(1, 4, 0, false, 0.0), 39),
            "[##--------]  25%  step 1/4  best none");
  EXPECT_EQ(tov_app::FormatBar(State(1, 4, 0, false, 0.0), 20), "[##--------]  25%  ");
  EXPECT_EQ(tov_app::FormatBar(State(4, 4, 0, true, -1.5e-7), 200),
            "[########################################] 100%  step 4/4  best -1.5e-07");
  // A run without steps is complete as soon as its initial points are done.
  EXPECT_EQ(tov_app::FormatBar(State(0, 0, 20, true, 3.0), 36),
            "[##########] 100%  step 0/0  best 3");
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

}  // namespace
