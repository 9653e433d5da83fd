// The window policy after a step: grow, shrink or re-centre every window around m_center.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::AfterHeader;
using tov_testing::ReadFile;
using tov_testing::TempFile;
using tov_testing::TestSearcher;

// The tests fill this by position: {0, 10, 5, 4, 0} is the range 0 to 10 with a window of width 4
// centred on 5, thus 3 to 7, and a resolution of 0.
struct Window {
  double min, max, cur, width, minWidth;
};

// A searcher whose arguments have the given windows and whose best point is `centre`, with its
// trace going to `trace`.
void Prepare(TestSearcher& s, const std::vector<Window>& windows, const std::vector<double>& centre,
             const TempFile& trace) {
  // AddArg derives a window from the range, so the centre, width and resolution are overwritten
  // after it, not before.
  for (const Window& w : windows) {
    s.AddArg(w.min, w.max);
    CTovArg* arg = s.m_args.back();
    arg->m_cur = w.cur;
    arg->m_width = w.width;
    arg->m_minWidth = w.minWidth;
  }
  // The value of 0.0 plays no part, because ChangeRangeArgs reads just the coordinates. There may
  // be fewer coordinates than windows, or none.
  s.m_center = CTovPoint(centre.data(), static_cast<int>(centre.size()), 0.0);
  // The log borrows this name, so each test declares its TempFile before the searcher and the name
  // outlives the log.
  s.m_fileLog.m_name = trace.c_str();
  s.m_fileLog.Open();
  s.m_log = 1;
}

// Closing first brings buffered text into the file before it is read. Nothing can be traced after
// this, so call it last.
std::string Trace(TestSearcher& s, const TempFile& trace) {
  s.m_fileLog.Close();
  return AfterHeader(ReadFile(trace.path()));
}

// Both flags are set, and the re-centring one wins. A window of width 4 needs 2 on either side, so
// the wanted centre 9 is held at 10 - 2 = 8.
TEST(Resize, ReCentringTakesPrecedenceAndKeepsTheWidths) {
  TempFile trace("trace.txt");
  TestSearcher s;
  Prepare(s, {{0, 10, 5, 4, 0}}, {9}, trace);
  EXPECT_EQ(s.ChangeRangeArgs(1, 1), 1);
  EXPECT_EQ(s.m_args[0]->m_width, 4.0);
  EXPECT_EQ(s.m_args[0]->m_cur, 8.0);  // held so the window stays inside the range
  EXPECT_EQ(Trace(s, trace), "\nResize(0):\nCenter: 8 Width: 4");
}

// The default growth factor is 1.5. The first window goes from 4 to 6, and its centre is held at
// 10 - 3 = 7; the second would reach 12 and is cut to 10.
TEST(Resize, GrowingMultipliesTheWidthAndCapsItAtTheRange) {
  TempFile trace("trace.txt");
  TestSearcher s;
  Prepare(s, {{0, 10, 5, 4, 0}, {0, 10, 5, 8, 0}}, {9, 9}, trace);
  EXPECT_EQ(s.ChangeRangeArgs(1, 0), 1);
  EXPECT_EQ(s.m_args[0]->m_width, 6.0);
  EXPECT_EQ(s.m_args[0]->m_cur, 7.0);
  // Wider than the range: the whole range, centred in it, whatever the best point.
  EXPECT_EQ(s.m_args[1]->m_width, 10.0);
  EXPECT_EQ(s.m_args[1]->m_cur, 5.0);
  EXPECT_EQ(Trace(s, trace), "\nResize(+):\nCenter: 7 Width: 6\nCenter: 5 Width: 10");
}

// The window that keeps the run going comes first, so a result taken from the last window alone
// would fail here.
TEST(Resize, AShrinkGoesOnWhileAnyWindowIsAtItsResolution) {
  TempFile trace("trace.txt");
  TestSearcher s;
  s.m_decrease = 0.5;
  // After halving only the first window is still at or above its resolution.
  Prepare(s, {{0, 10, 5, 2, 1}, {0, 10, 5, 2, 1.5}, {0, 10, 5, 2, 1.5}}, {4, 6, 5}, trace);
  EXPECT_EQ(s.ChangeRangeArgs(0, 0), 1);
  for (const CTovArg* arg : s.m_args) EXPECT_EQ(arg->m_width, 1.0);
  EXPECT_EQ(s.m_args[0]->m_cur, 4.0);
  EXPECT_EQ(s.m_args[1]->m_cur, 6.0);
  EXPECT_EQ(Trace(s, trace),
            "\nResize(-):\nCenter: 4 Width: 1\nCenter: 6 Width: 1\nCenter: 5 Width: 1");
}

// The loop may not stop early when the run is about to end: both windows must still be halved and
// moved to their new centres.
TEST(Resize, AShrinkBelowEveryResolutionEndsTheRunButStillMovesTheWindows) {
  TempFile trace("trace.txt");
  TestSearcher s;
  s.m_decrease = 0.5;
  Prepare(s, {{0, 10, 5, 2, 1.5}, {0, 10, 5, 2, 1.5}}, {3, 7}, trace);
  EXPECT_EQ(s.ChangeRangeArgs(0, 0), 0);
  EXPECT_EQ(s.m_args[0]->m_width, 1.0);
  EXPECT_EQ(s.m_args[0]->m_cur, 3.0);
  EXPECT_EQ(s.m_args[1]->m_cur, 7.0);
}

// A factor of one or more never ends the run, even below the resolution: width 2 times 1.0 stays
// under 5, and the result is still 1. With a real shrink, 2 becomes 1, which fails against 1.5 but
// passes against 1.0, as equality counts as being at the resolution.
TEST(Resize, ShrinkResultByResolutionAndFactor) {
  struct Case {
    const char* what;
    double minWidth;
    double decrease;
    int result;
  };
  const Case cases[] = {
      {"no resolution", 0.0, 0.5, 1},        {"negative resolution", -1.0, 0.5, 1},
      {"factor of one", 5.0, 1.0, 1},        {"factor above one", 5.0, 2.0, 1},
      {"below the resolution", 1.5, 0.5, 0}, {"exactly at the resolution", 1.0, 0.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile trace("trace.txt");
    TestSearcher s;
    s.m_decrease = c.decrease;
    Prepare(s, {{0, 10, 5, 2, c.minWidth}}, {5}, trace);
    EXPECT_EQ(s.ChangeRangeArgs(0, 0), c.result);
  }
}

// With no window to examine, the starting result stands: 1 for growing and re-centring, 0 for a
// shrink, which therefore ends the run.
TEST(Resize, WithoutArgumentsOnlyTheHeaderIsTraced) {
  const struct {
    int improved, recentre, result;
    const char* header;
  } cases[] = {{1, 0, 1, "\nResize(+):"}, {0, 1, 1, "\nResize(0):"}, {0, 0, 0, "\nResize(-):"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    TempFile trace("trace.txt");
    TestSearcher s;
    Prepare(s, {}, {}, trace);
    EXPECT_EQ(s.ChangeRangeArgs(c.improved, c.recentre), c.result);
    EXPECT_EQ(Trace(s, trace), c.header);
  }
}

// The best point has one coordinate for two arguments. The second argument falls back to its own
// centre 3, but its width is still halved from 4 to 2.
TEST(Resize, AnArgumentWithoutACoordinateKeepsItsCentre) {
  TempFile trace("trace.txt");
  TestSearcher s;
  s.m_decrease = 0.5;
  Prepare(s, {{0, 10, 5, 4, 0}, {0, 10, 3, 4, 0}}, {8}, trace);
  s.ChangeRangeArgs(0, 0);
  EXPECT_EQ(s.m_args[0]->m_cur, 8.0);
  EXPECT_EQ(s.m_args[1]->m_cur, 3.0);
  EXPECT_EQ(s.m_args[1]->m_width, 2.0);
}

// The trace switch is on but the log was never opened, so the writes must have no effect on the
// resizing. The default shrink takes 10 to 9.5, and the centre is held at 4.75, the lowest that
// keeps the window inside the range.
TEST(Resize, ATraceSwitchWithoutAnOpenLogWritesNothing) {
  TestSearcher s;
  s.AddArg(0, 10);
  s.m_center = CTovPoint(1);
  s.m_log = 1;
  EXPECT_EQ(s.ChangeRangeArgs(0, 0), 1);
  EXPECT_EQ(s.m_args[0]->m_width, 9.5);
  EXPECT_EQ(s.m_args[0]->m_cur, 4.75);
}

}  // namespace
