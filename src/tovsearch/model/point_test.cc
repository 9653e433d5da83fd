/*
 * Checks that points own their coordinates, that empty points behave as values, and that
 * comparisons ignore coordinates. Ownership is tested by comparing array addresses and by changing
 * or destroying the source after a copy. Empty points get their own cases because construction and
 * assignment treat the value differently: the array constructor drops it when the count is 0 or
 * less, while assignment takes it from the source even when there are no coordinates.
 */
#include "tovsearch/model/point.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// An empty point yields an empty vector, so it can be compared directly with an empty table entry.
std::vector<double> Coordinates(const CTovPoint& p) {
  if (p.m_args == nullptr) return {};
  return std::vector<double>(p.m_args, p.m_args + p.m_count);
}

// Leaves m_value unchecked, since an empty point may carry any value.
void ExpectEmpty(const CTovPoint& p) {
  EXPECT_EQ(p.m_args, nullptr);
  EXPECT_EQ(p.m_count, 0);
}

TEST(Point, DefaultIsEmptyWithValueZero) {
  const CTovPoint p;
  ExpectEmpty(p);
  EXPECT_EQ(p.m_value, 0.0);
}

TEST(Point, CountConstructorGivesZeroCoordinates) {
  for (int count : {0, -3}) {
    SCOPED_TRACE(count);
    const CTovPoint p(count);
    ExpectEmpty(p);
    EXPECT_EQ(p.m_value, 0.0);
  }
  const CTovPoint p(3);
  EXPECT_EQ(p.m_count, 3);
  EXPECT_EQ(Coordinates(p), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(p.m_value, 0.0);
}

TEST(Point, ArrayConstructorCopiesTheCallersCoordinates) {
  double coords[] = {1, 2, 3};
  const CTovPoint p(coords, 3, 7.5);
  // Would show through in the point if it had kept the caller's pointer.
  coords[0] = 100;
  EXPECT_EQ(p.m_count, 3);
  EXPECT_EQ(Coordinates(p), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(p.m_value, 7.5);
}

// The constructor returns before it stores the value, so 7.5 is lost even though the coordinate
// pointer is valid.
TEST(Point, ArrayConstructorWithoutCoordinatesDropsTheValue) {
  const double coords[] = {1, 2, 3};
  for (int count : {0, -1}) {
    SCOPED_TRACE(count);
    const CTovPoint p(coords, count, 7.5);
    ExpectEmpty(p);
    EXPECT_EQ(p.m_value, 0.0);
  }
}

TEST(Point, CopyOwnsItsCoordinates) {
  const double coords[] = {4, 5};
  auto source = std::make_unique<CTovPoint>(coords, 2, 1.5);
  const CTovPoint copy(*source);
  EXPECT_NE(copy.m_args, source->m_args);
  source->m_args[0] = -1;
  source.reset();  // the copy's array outlives the source's
  EXPECT_EQ(Coordinates(copy), (std::vector<double>{4, 5}));
  EXPECT_EQ(copy.m_value, 1.5);
}

// The value is set by hand because a default point starts at 0.0, which could not be told from a
// value that was not copied.
TEST(Point, CopyOfAnEmptyPointKeepsItsValue) {
  CTovPoint empty;
  empty.m_value = 3.25;
  const CTovPoint copy(empty);
  ExpectEmpty(copy);
  EXPECT_EQ(copy.m_value, 3.25);
}

// An empty vector stands for an empty point: its size 0 makes the constructor return early.
struct AssignCase {
  const char* name;
  std::vector<double> target;
  std::vector<double> source;
};

// Both assignment forms, between every mix of sizes; the target ends as a copy of the source
// with an array of its own.
TEST(Point, AssignmentCopiesCoordinatesCountAndValue) {
  // Rows of different size free the old array, and allocate a new one unless the source is empty;
  // the last row takes the path that reuses the array.
  const AssignCase cases[] = {
      {"3 from 2", {1, 2, 3}, {8, 9}}, {"2 from 3", {8, 9}, {1, 2, 3}},
      {"3 from empty", {1, 2, 3}, {}}, {"empty from 2", {}, {8, 9}},
      {"2 from 2", {1, 2}, {8, 9}},
  };
  for (const AssignCase& c : cases) {
    for (bool fromPointer : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (fromPointer ? ", from a pointer" : ""));
      CTovPoint target(c.target.data(), static_cast<int>(c.target.size()), 1.0);
      const CTovPoint source(c.source.data(), static_cast<int>(c.source.size()), 2.0);
      CTovPoint* result = fromPointer ? &(target = &source) : &(target = source);
      EXPECT_EQ(result, &target);
      EXPECT_EQ(target.m_count, static_cast<int>(c.source.size()));
      EXPECT_EQ(Coordinates(target), c.source);
      // An empty source was built with count 0, so it holds 0.0 rather than the 2.0 passed to it.
      EXPECT_EQ(target.m_value, c.source.empty() ? 0.0 : 2.0);
      // With an empty source both pointers are null and so equal.
      if (!c.source.empty()) {
        EXPECT_NE(target.m_args, source.m_args);
      }
    }
  }
}

TEST(Point, AssigningAnEmptyPointTakesItsValue) {
  const double coords[] = {1, 2, 3};
  CTovPoint target(coords, 3, 1.0);
  CTovPoint empty;
  empty.m_value = -4;
  target = empty;
  ExpectEmpty(target);
  EXPECT_EQ(target.m_value, -4);
}

// The address is noted before the assignment; equal counts must overwrite the three doubles in
// place.
TEST(Point, AssignmentOfEqualCountReusesTheArray) {
  const double a[] = {1, 2, 3};
  const double b[] = {4, 5, 6};
  CTovPoint target(a, 3, 1.0);
  const CTovPoint source(b, 3, 2.0);
  const double* array = target.m_args;
  target = source;
  EXPECT_EQ(target.m_args, array);
  EXPECT_EQ(Coordinates(target), (std::vector<double>{4, 5, 6}));
}

// Covers both assignment forms; each compares addresses first and returns with the point
// untouched.
TEST(Point, SelfAssignmentChangesNothing) {
  const double coords[] = {1, 2};
  CTovPoint p(coords, 2, 6.0);
  const double* array = p.m_args;
  CTovPoint& same = p;
  p = same;
  p = &same;
  EXPECT_EQ(p.m_args, array);
  EXPECT_EQ(Coordinates(p), (std::vector<double>{1, 2}));
  EXPECT_EQ(p.m_value, 6.0);
}

TEST(Point, ComparisonsLookAtValuesAlone) {
  const double a[] = {1, 1};
  const double b[] = {5, 5};
  const double c[] = {0, 0};
  const CTovPoint p(a, 2, 2.0);
  const CTovPoint q(b, 2, 2.0);
  const CTovPoint lower(c, 2, 1.0);
  // Takes only the first coordinate of c, so it differs from p in count as well as in coordinates,
  // yet equals it by value.
  const CTovPoint shorter(c, 1, 2.0);
  EXPECT_TRUE(p == q);
  EXPECT_FALSE(p < q);
  EXPECT_FALSE(q < p);
  EXPECT_TRUE(p == shorter);
  EXPECT_TRUE(lower < p);
  EXPECT_TRUE(lower < q);
  EXPECT_FALSE(p < lower);
  EXPECT_FALSE(lower == p);
}

// Even a == a is false, so operator== cannot be used to find a point whose value is not a number.
TEST(Point, NotANumberIsNeitherLessNorEqual) {
  CTovPoint a;
  a.m_value = std::numeric_limits<double>::quiet_NaN();
  CTovPoint b;
  b.m_value = 1.0;
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == a);
}

}  // namespace
