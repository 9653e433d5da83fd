#include "tovsearch/minimize/round_widths.h"

#include <gtest/gtest.h>

namespace tov_detail {
namespace {

TEST(RoundWidths, TheRunChoosesWideRoundsAfterItsFirstPhaseWhereTheBudgetAllows) {
  struct Case {
    long long maxEvaluations;
    double maxSeconds;
    int n, phase, lanes, line;  // lanes, line: the options (0: chosen by the run)
    bool strategy;
    RoundWidths expected;
  };
  for (const Case& c : {
           Case{20000, 0, 10, 0, 0, 0, false, {1, 1}},  // the first phase: one point at a time
           Case{20000, 0, 10, 1, 0, 0, false, {8, 8}},  // 2,000 evaluations per argument
           Case{19999, 0, 10, 3, 0, 0, false, {1, 1}},  // below that
           Case{50000, 0, 10, 2, 0, 0, true, {1, 8}},   // strategy phases: one polish
           Case{0, 0, 10, 5, 0, 0, false, {1, 1}},      // no budget, no time limit
           Case{0, 30, 10, 5, 0, 0, false, {8, 8}},     // a time limit alone
           Case{1000, 30, 10, 5, 0, 0, false, {1, 1}},  // a budget decides, with a time limit
           Case{20000, 0, 10, 1, 3, 0, false, {3, 8}},  // a width given is kept
           Case{20000, 0, 10, 0, 1, 5, false, {1, 5}},
           Case{50000, 0, 10, 2, 4, 0, true, {4, 8}},
       }) {
    tovsearch::Options o;
    o.max_evaluations = c.maxEvaluations;
    o.max_seconds = c.maxSeconds;
    o.polish_lanes = c.lanes;
    o.line_points = c.line;
    const RoundWidths w = PhaseWidths(o, c.n, c.phase, c.strategy);
    EXPECT_EQ(w.lanes, c.expected.lanes) << c.maxEvaluations << " " << c.phase;
    EXPECT_EQ(w.linePoints, c.expected.linePoints) << c.maxEvaluations << " " << c.phase;
  }
}

}  // namespace
}  // namespace tov_detail
