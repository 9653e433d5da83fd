/*
 * Checks the generator and CTovArg against results worked out without the library. The generator
 * tests compare TovRand with a local copy of the recurrence; the draw tests use that copy, or a
 * seed solved backwards so that the next draw is a chosen one. The other tests build an argument,
 * sometimes overwrite its public fields, and compare fields and return values exactly, so
 * reordering the floating-point steps in the library can fail them. Generator state outlives a
 * test on the same thread, so each test that draws seeds first.
 */
#include "tovsearch/model/arg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "tovsearch/model/random.h"

namespace {

// An independent model of the generator, to check the library's draws against.
struct ReferenceLcg {
  // Unsigned 32-bit arithmetic supplies the modulo 2^32: the product and sum wrap instead of
  // overflowing.
  std::uint32_t state;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
  }
};

// The seed whose next state is `target`: solves seed * 214013 + 2531011 = target (mod 2^32).
std::uint32_t SeedForNextState(std::uint32_t target) {
  // 214013 is odd, so it has an inverse modulo 2^32; Newton's iteration doubles the correct
  // bits each round.
  std::uint32_t inverse = 214013u;
  // An odd number times itself is 1 modulo 8, so the starting guess has 3 correct bits; the rounds
  // give 6, 12, 24 and 48, which passes 32 by the fourth.
  for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
  // Runs the step backwards: take off the increment, then multiply by the inverse. Both wrap
  // modulo 2^32, so a target below 2531011 works too.
  return (target - 2531011u) * inverse;
}

// The tables fill this by position, so the order min, max, cur, width must stay.
struct Fields {
  double min, max, cur, width;
};

// Compares exactly, without a tolerance. The resolution is not among the fields, so tests that
// depend on m_minWidth check it themselves.
void ExpectFields(const CTovArg& arg, const Fields& f) {
  EXPECT_EQ(arg.m_min, f.min);
  EXPECT_EQ(arg.m_max, f.max);
  EXPECT_EQ(arg.m_cur, f.cur);
  EXPECT_EQ(arg.m_width, f.width);
}

// First value by hand: 1 * 214013 + 2531011 = 2745024, and shifting that right by 16 bits leaves
// 41.
TEST(Random, SeedOneGivesTheClassicSequence) {
  TovSrand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int value : expected) EXPECT_EQ(TovRand(), value);
}

// The seeds include 0 and the largest 32-bit value, where the first step already wraps. ASSERT_EQ
// ends the test at the first mismatch, since one wrong state would spoil the draws after it.
TEST(Random, FollowsTheLinearCongruentialFormulaForAnySeed) {
  for (std::uint32_t seed : {0u, 1u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    TovSrand(seed);
    ReferenceLcg reference{seed};
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(TovRand(), reference.Next());
  }
}

TEST(Random, ReseedingRestartsTheSequence) {
  TovSrand(99);
  const int first = TovRand();
  const int second = TovRand();
  TovSrand(99);
  EXPECT_EQ(TovRand(), first);
  EXPECT_EQ(TovRand(), second);
}

// One value is drawn before the worker starts, so this thread is in mid-sequence when the worker
// seeds its own state; a shared state would show up in the draws after the join.
TEST(Random, EachThreadKeepsItsOwnState) {
  TovSrand(5);
  ReferenceLcg reference{5};
  EXPECT_EQ(TovRand(), reference.Next());

  // Written by the worker alone and read here only after join, so it needs no lock.
  std::vector<int> other;
  std::thread worker([&other] {
    TovSrand(777);
    for (int i = 0; i < 100; ++i) other.push_back(TovRand());
  });
  worker.join();

  // The worker's seeding and draws left this thread's sequence where it was.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(TovRand(), reference.Next());
  ReferenceLcg workerReference{777};
  for (int value : other) EXPECT_EQ(value, workerReference.Next());
}

TEST(Arg, DefaultIsAllZero) {
  const CTovArg arg;
  ExpectFields(arg, {0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(arg.m_minWidth, 0.0);
}

// `value` is read only when `withValue` is set; the rows without it carry a 0 as filler.
struct ConstructorCase {
  const char* name;
  double min, max;
  bool withValue;
  double value;
  Fields expected;
};

// In the row with value 12, ResetArg first gives centre 5 and width 10, then the centre moves to
// 10 and the width stays 10. With bounds 2 and 1 the range is already the point 2 when the value 5
// is held to it.
TEST(Arg, ConstructorsSetRangeWindowAndCentre) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ConstructorCase cases[] = {
      {"whole range", 0, 10, false, 0, {0, 10, 5, 10}},
      {"reversed bounds collapse to the first", 2, 1, false, 0, {2, 2, 2, 0}},
      {"equal bounds keep a range of width 0", 3, 3, false, 0, {3, 3, 3, 0}},
      {"negative range", -4, -1, false, 0, {-4, -1, -2.5, 3}},
      {"value inside", 0, 10, true, 7, {0, 10, 7, 10}},
      {"value on the upper bound", 0, 10, true, 10, {0, 10, 10, 10}},
      {"value above is held to max, width kept", 0, 10, true, 12, {0, 10, 10, 10}},
      {"value below is held to min", 0, 10, true, -3, {0, 10, 0, 10}},
      {"value on reversed bounds", 2, 1, true, 5, {2, 2, 2, 0}},
      {"value not a number keeps the middle", 0, 10, true, nan, {0, 10, 5, 10}},
  };
  for (const ConstructorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CTovArg arg = c.withValue ? CTovArg(c.min, c.max, c.value) : CTovArg(c.min, c.max);
    ExpectFields(arg, c.expected);
    EXPECT_EQ(arg.m_minWidth, 0.0);
  }
}

TEST(Arg, ResetArgKeepsTheResolution) {
  CTovArg arg(0, 10);
  arg.m_minWidth = 0.25;
  arg.ResetArg(-1, 1);
  ExpectFields(arg, {-1, 1, 0, 2});
  EXPECT_EQ(arg.m_minWidth, 0.25);
  arg.ResetArg(5, 4);
  ExpectFields(arg, {5, 5, 5, 0});
  EXPECT_EQ(arg.m_minWidth, 0.25);
}

// The width 3 and resolution 0.5 are set by hand because construction would give 8 and 0; a copy
// rebuilt from the bounds would therefore be noticed.
TEST(Arg, CopiesCarryAllFiveFields) {
  CTovArg source(1, 9, 2);
  source.m_width = 3;
  source.m_minWidth = 0.5;
  const CTovArg copy(source);
  CTovArg assigned;
  assigned = source;
  // The cast gives both pointers one type, which the braced list needs to deduce its element type.
  for (const CTovArg* arg : {&copy, static_cast<const CTovArg*>(&assigned)}) {
    ExpectFields(*arg, {1, 9, 2, 3});
    EXPECT_EQ(arg->m_minWidth, 0.5);
  }
}

TEST(Arg, DrawsFollowTheGeneratorAcrossTheWindow) {
  CTovArg arg(0, 10);
  arg.ResetWidth(0.3, 6);  // a window of width 3 centred on 6
  TovSrand(2024);
  ReferenceLcg reference{2024};
  for (int i = 0; i < 1000; ++i) {
    // Keeps the same order of operations as DrawInWindow, because the comparison is exact.
    const double expected = (reference.Next() / 32767.0 - 0.5) * 3.0 + 6.0;
    ASSERT_EQ(arg.GetRandArg(), expected);
  }
}

TEST(Arg, BothWindowEndsCanBeDrawn) {
  CTovArg arg(0, 10);
  // With width 10 and centre 5, r = 0 gives (0 - 0.5) * 10 + 5 = 0, and r = 32767 gives (1 - 0.5)
  // * 10 + 5 = 10.
  TovSrand(SeedForNextState(0x00000000u));  // next draw is r = 0
  EXPECT_EQ(arg.GetRandArg(), 0.0);
  TovSrand(SeedForNextState(0x7FFF0000u));  // next draw is r = 32767
  EXPECT_EQ(arg.GetRandArg(), 10.0);
}

TEST(Arg, DrawsAreNotHeldToTheRange) {
  // The centre is held to the range but not the window: draws reach 5 to 15.
  CTovArg arg(0, 10, 12);
  TovSrand(SeedForNextState(0x7FFF0000u));
  EXPECT_EQ(arg.GetRandArg(), 15.0);
  TovSrand(SeedForNextState(0x00000000u));
  EXPECT_EQ(arg.GetRandArg(), 5.0);
}

// A width of 0 cancels the random term, so the centre comes back exactly whatever r is.
TEST(Arg, CollapsedArgumentAlwaysDrawsItsPoint) {
  CTovArg arg(2, 1);
  TovSrand(3);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(arg.GetRandArg(), 2.0);
}

struct CentreCase {
  double width;
  double centre;
  double expected;
};

// A window of width 4 has half-width 2, so its centre may lie from 2 to 8: 9 becomes 8, 1 becomes
// 2, and 8 and 2 themselves stay.
TEST(Arg, ResetCurValueHoldsTheWindowInsideTheRange) {
  const CentreCase cases[] = {
      {4, 9, 8},
      {4, 1, 2},
      {4, 8, 8},
      {4, 2, 2},
      {4, 5, 5},
      {4, 20, 8},
      {4, -7, 2},
      {0, 10, 10},
      {0, 0, 0},
      {10, 3, 5},
      // A window wider than the range: the upper test wins above max - h = 4, the lower test
      // (min + h = 6) below it, even on max - h itself.
      {12, 9, 4},
      {12, 4.5, 4},
      {12, 4, 6},
      {12, -1, 6},
  };
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", centre " << c.centre);
    CTovArg arg(0, 10);
    // Set directly, since the constructor would give width 10 and the table needs narrower and
    // wider windows.
    arg.m_width = c.width;
    arg.ResetCurValue(c.centre);
    EXPECT_EQ(arg.m_cur, c.expected);
    EXPECT_EQ(arg.m_width, c.width);
  }
}

struct WidthCase {
  const char* name;
  double width;
  double minWidth;
  double factor;
  double centre;
  double expectedWidth;
  double expectedCur;
  int expectedResult;
};

// In the first row 8 * 1.5 = 12 is cut to 10, and the centre 9 is then held to 10 - 5 = 5: the new
// width decides where the centre may go. A factor of 1 or more returns 1 before the resolution is
// looked at, so width 1.5 against resolution 100 still gives 1.
TEST(Arg, ResetWidthScalesRecentresAndSignalsResolution) {
  const WidthCase cases[] = {
      {"growth is capped at the range", 8, 0, 1.5, 9, 10, 5, 1},
      {"growth below the range is not capped", 4, 0, 1.5, 9, 6, 7, 1},
      {"a factor of 1 does not cap", 12, 0, 1.0, 9, 12, 4, 1},
      {"growth always signals 1", 1, 100, 1.5, 5, 1.5, 5, 1},
      {"shrinking below the resolution", 1.0, 0.96, 0.95, 5, 0.95, 5, 0},
      {"shrinking onto the resolution", 1.0, 0.95, 0.95, 5, 0.95, 5, 1},
      {"shrinking above the resolution", 1.0, 0.9, 0.95, 9.9, 0.95, 10 - 0.95 * 0.5, 1},
      {"no resolution", 1e-300, 0, 0.5, 5, 5e-301, 5, 1},
      {"negative resolution", 1e-300, -1, 0.5, 5, 5e-301, 5, 1},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTovArg arg(0, 10);
    arg.m_width = c.width;
    arg.m_minWidth = c.minWidth;
    EXPECT_EQ(arg.ResetWidth(c.factor, c.centre), c.expectedResult);
    EXPECT_EQ(arg.m_width, c.expectedWidth);
    EXPECT_EQ(arg.m_cur, c.expectedCur);
    EXPECT_EQ(arg.m_minWidth, c.minWidth);
  }
}

// The 0 is a signal, not a refusal: the width has already been scaled when it is returned. A
// second call goes from 0.95 to 0.9025, so a caller that wants to stop at the resolution must act
// on the result.
TEST(Arg, ShrinkingGoesOnBelowTheResolution) {
  CTovArg arg(0, 10);
  arg.m_width = 1.0;
  arg.m_minWidth = 0.96;
  EXPECT_EQ(arg.ResetWidth(0.95, 5), 0);
  EXPECT_EQ(arg.m_width, 0.95);
  EXPECT_EQ(arg.ResetWidth(0.95, 5), 0);
  EXPECT_EQ(arg.m_width, 0.95 * 0.95);
}

}  // namespace
