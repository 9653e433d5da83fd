#include "tovsearch/evaluate/lane.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tov_detail {
namespace {

// A body that asks for rounds of `width` points of one coordinate, x = round * 10 + i, and
// keeps the values it was given.
Lane::Body Rounds(int rounds, int width, std::vector<double>& seen) {
  return [rounds, width, &seen](Lane& lane) {
    for (int r = 0; r < rounds; ++r) {
      std::vector<double> x(static_cast<unsigned>(width)), v(x.size());
      for (int i = 0; i < width; ++i) x[static_cast<unsigned>(i)] = r * 10 + i;
      if (!lane.Evaluate(x, v)) return;
      seen.insert(seen.end(), v.begin(), v.end());
    }
  };
}

TEST(LaneTest, TheDriverAnswersEveryRoundAndSeesTheEnd) {
  std::vector<double> seen;
  {
    Lane lane(Rounds(3, 2, seen));
    int rounds = 0;
    while (const Lane::Request* request = lane.Next()) {
      ASSERT_EQ(request->values.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) request->values[i] = 2 * request->points[i];
      lane.Answer();
      ++rounds;
    }
    EXPECT_EQ(rounds, 3);
  }
  EXPECT_EQ(seen, (std::vector<double>{0, 2, 20, 22, 40, 42}));
}

TEST(LaneTest, ACancelledLaneGetsNoValuesAndEnds) {
  std::vector<double> seen;
  Lane lane(Rounds(100, 1, seen));
  const Lane::Request* request = lane.Next();
  ASSERT_NE(request, nullptr);
  request->values[0] = 1;
  lane.Answer();
  ASSERT_NE(lane.Next(), nullptr);
  lane.Cancel();
  EXPECT_EQ(lane.Next(), nullptr);
  EXPECT_EQ(seen, std::vector<double>{1});
}

TEST(LaneTest, ALaneDestroyedWhileItWaitsEndsItsBody) {
  std::vector<double> seen;
  {
    Lane lane(Rounds(100, 1, seen));
    ASSERT_NE(lane.Next(), nullptr);
  }
  EXPECT_TRUE(seen.empty());
}

TEST(LaneTest, AnExceptionOfTheBodyReachesTheDriverOnce) {
  Lane lane([](Lane&) { throw std::invalid_argument("bad bounds"); });
  EXPECT_THROW(lane.Next(), std::invalid_argument);
  EXPECT_EQ(lane.Next(), nullptr);
}

}  // namespace
}  // namespace tov_detail
