#include "tovsearch/linesearch/gradient.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// Owns the points of one step and offers them as the searcher's list of pointers.
class PointSet {
 public:
  void Add(std::vector<double> coords, double value) {
    owned_.push_back(
        std::make_unique<CTovPoint>(coords.data(), static_cast<int>(coords.size()), value));
    list_.push_back(owned_.back().get());
  }
  CTovPoint* operator[](int i) { return list_[static_cast<unsigned>(i)]; }
  const std::vector<CTovPoint*>* List() const { return &list_; }

 private:
  std::vector<std::unique_ptr<CTovPoint>> owned_;
  std::vector<CTovPoint*> list_;
};

std::vector<double> Direction(const CTovGradient& g) {
  if (g.m_grad == nullptr) return {};
  return std::vector<double>(g.m_grad, g.m_grad + g.m_count);
}

std::vector<double> Coordinates(const CTovPoint& p) {
  if (p.m_args == nullptr) return {};
  return std::vector<double>(p.m_args, p.m_args + p.m_count);
}

// Differences of a few exact operations: a slip in a sign, a divisor or a count is far larger.
constexpr double kRoundOff = 1e-15;

TEST(Gradient, DefaultHoldsNoDirection) {
  const CTovGradient g;
  EXPECT_EQ(g.m_grad, nullptr);
  EXPECT_EQ(g.m_count, 0);
  EXPECT_EQ(g.m_point.m_count, 0);
}

TEST(Gradient, WorkedExampleAveragesTheSlopesOfDifferingPoints) {
  PointSet points;
  points.Add({0, 0}, 1);     // the base itself: skipped
  points.Add({1, 0}, 3);     // slope (2, 0), one coordinate moved
  points.Add({0.5, -1}, 0);  // slopes (-2, 1), shared by two coordinates
  points.Add({0, 0}, 2);     // no coordinate moved: adds nothing but is counted
  points.Add({2, 2}, 1);     // equal value: skipped
  CTovGradient g;
  ASSERT_EQ(g.Calculate(points[0], points.List()), 1);
  ASSERT_EQ(g.m_count, 2);
  EXPECT_NEAR(g.m_grad[0], -1.0 / 3.0, kRoundOff);
  EXPECT_NEAR(g.m_grad[1], -1.0 / 6.0, kRoundOff);
  EXPECT_EQ(Coordinates(g.m_point), (std::vector<double>{0, 0}));
  EXPECT_EQ(g.m_point.m_value, 1);
  EXPECT_NE(g.m_point.m_args, points[0]->m_args);  // a copy of the base, not the base
}

struct DirectionCase {
  const char* name;
  std::vector<std::pair<std::vector<double>, double>> points;
  int expectedResult;
  std::vector<double> expectedDirection;
};

TEST(Gradient, DirectionFromTheDifferingPoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DirectionCase cases[] = {
      {"one point, both coordinates moved", {{{1, 2}, 4}}, 1, {-2, -1}},
      {"value not a number is skipped, not counted", {{{1, 2}, 4}, {{3, 3}, nan}}, 1, {-2, -1}},
      {"all values equal the base's", {{{1, 2}, 0}, {{0, 0}, 0}}, 0, {0, 0}},
      {"no points", {}, 0, {0, 0}},
      {"values differ, coordinates do not", {{{0, 0}, 5}, {{0, 0}, -1}}, 1, {0, 0}},
      {"only NaN values", {{{1, 1}, nan}}, 0, {0, 0}},
      {"extra coordinates beyond the base are ignored", {{{1, 2, 9}, 4}}, 1, {-2, -1}},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    PointSet base;
    base.Add({0, 0}, 0);
    PointSet points;
    for (const auto& [coords, value] : c.points) points.Add(coords, value);
    CTovGradient g;
    EXPECT_EQ(g.Calculate(base[0], points.List()), c.expectedResult);
    EXPECT_EQ(Direction(g), c.expectedDirection);
    EXPECT_EQ(Coordinates(g.m_point), (std::vector<double>{0, 0}));
    EXPECT_EQ(g.m_point.m_value, 0);
  }
}

TEST(Gradient, RefusedCallsKeepThePreviousDirectionAndBase) {
  PointSet points;
  points.Add({0, 0}, 0);
  points.Add({1, 2}, 4);
  CTovGradient g;
  ASSERT_EQ(g.Calculate(points[0], points.List()), 1);
  const double* array = g.m_grad;

  CTovPoint empty;
  empty.m_value = 9;
  EXPECT_EQ(g.Calculate(nullptr, points.List()), 0);
  EXPECT_EQ(g.Calculate(points[1], nullptr), 0);
  EXPECT_EQ(g.Calculate(&empty, points.List()), 0);

  EXPECT_EQ(g.m_grad, array);
  EXPECT_EQ(Direction(g), (std::vector<double>{-2, -1}));
  EXPECT_EQ(Coordinates(g.m_point), (std::vector<double>{0, 0}));
  EXPECT_EQ(g.m_point.m_value, 0);
}

TEST(Gradient, RecomputesFromZeroReusingTheArrayWhileTheDimensionStays) {
  PointSet points;
  points.Add({0, 0}, 0);
  points.Add({1, 2}, 4);
  points.Add({1, 1}, 1);
  CTovGradient g;
  ASSERT_EQ(g.Calculate(points[0], points.List()), 1);
  const double* array = g.m_grad;

  // Base (1, 1) with value 1: (0, 0) gives slopes (1, 1) shared by two coordinates, (1, 2)
  // gives (0, 3) with one coordinate moved; the sum (-0.5, -3.5) is averaged over 2. Nothing
  // of the first call carries over.
  ASSERT_EQ(g.Calculate(points[2], points.List()), 1);
  EXPECT_EQ(g.m_grad, array);
  EXPECT_EQ(Direction(g), (std::vector<double>{-0.25, -1.75}));
  EXPECT_EQ(Coordinates(g.m_point), (std::vector<double>{1, 1}));
}

TEST(Gradient, ANewDimensionReplacesTheArray) {
  PointSet two;
  two.Add({0, 0}, 0);
  two.Add({1, 2}, 4);
  PointSet three;
  three.Add({0, 0, 0}, 0);
  three.Add({1, 2, 4}, 6);
  CTovGradient g;
  ASSERT_EQ(g.Calculate(two[0], two.List()), 1);
  ASSERT_EQ(g.Calculate(three[0], three.List()), 1);
  EXPECT_EQ(g.m_count, 3);
  EXPECT_EQ(g.m_point.m_count, 3);
  EXPECT_EQ(Direction(g), (std::vector<double>{-2, -1, -0.5}));
  ASSERT_EQ(g.Calculate(two[0], two.List()), 1);
  EXPECT_EQ(g.m_count, 2);
  EXPECT_EQ(Direction(g), (std::vector<double>{-2, -1}));
}

TEST(Gradient, CopiesOwnTheirArrays) {
  PointSet points;
  points.Add({0, 0}, 0);
  points.Add({1, 2}, 4);
  auto source = std::make_unique<CTovGradient>();
  ASSERT_EQ(source->Calculate(points[0], points.List()), 1);

  const CTovGradient copy(*source);
  PointSet three;
  three.Add({0, 0, 0}, 0);
  three.Add({1, 1, 1}, 3);
  CTovGradient assigned;
  ASSERT_EQ(assigned.Calculate(three[0], three.List()), 1);
  assigned = *source;

  for (const CTovGradient* g : {&copy, static_cast<const CTovGradient*>(&assigned)}) {
    EXPECT_NE(g->m_grad, source->m_grad);
    EXPECT_NE(g->m_point.m_args, source->m_point.m_args);
  }
  source.reset();  // each object releases its own arrays once
  for (const CTovGradient* g : {&copy, static_cast<const CTovGradient*>(&assigned)}) {
    EXPECT_EQ(g->m_count, 2);
    EXPECT_EQ(Direction(*g), (std::vector<double>{-2, -1}));
    EXPECT_EQ(Coordinates(g->m_point), (std::vector<double>{0, 0}));
  }

  CTovGradient none;
  assigned = none;  // assigning an empty gradient leaves no direction
  EXPECT_EQ(assigned.m_grad, nullptr);
  EXPECT_EQ(assigned.m_count, 0);
  EXPECT_EQ(assigned.m_point.m_count, 0);
}

}  // namespace
