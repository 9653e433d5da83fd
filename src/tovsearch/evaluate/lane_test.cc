#include "tovsearch/evaluate/lane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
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

// Longer than any spin of a waiting side: the wait ends asleep.
constexpr auto kPastTheSpin = std::chrono::milliseconds(5);

// Drives `lanes` lanes of Rounds(rounds, 1) round by round, as a polish does: each round asks
// every lane, then answers each with a value of its own (lane * 1000 + x). Pauses before every
// answer or inside every body, when told.
struct Driven {
  int lanes, rounds;
  bool slowDriver, slowBody;
};

std::vector<std::vector<double>> Drive(const Driven& d) {
  std::vector<std::vector<double>> seen(static_cast<unsigned>(d.lanes));
  std::vector<std::unique_ptr<Lane>> lanes;
  for (std::vector<double>& s : seen) {
    Lane::Body body = Rounds(d.rounds, 1, s);
    if (d.slowBody) {
      body = [inner = std::move(body)](Lane& lane) {
        std::this_thread::sleep_for(kPastTheSpin);
        inner(lane);
      };
    }
    lanes.push_back(std::make_unique<Lane>(std::move(body)));
  }
  for (int r = 0;; ++r) {
    std::vector<const Lane::Request*> asked;
    for (const std::unique_ptr<Lane>& lane : lanes) {
      if (const Lane::Request* request = lane->Next()) asked.push_back(request);
    }
    if (asked.empty()) break;
    EXPECT_EQ(asked.size(), lanes.size()) << "round " << r;
    if (d.slowDriver) std::this_thread::sleep_for(kPastTheSpin);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      asked[i]->values[0] = static_cast<double>(i) * 1000 + asked[i]->points[0];
      lanes[i]->Answer();
    }
  }
  return seen;
}

TEST(LaneTest, EveryLaneSeesItsOwnValuesWhetherTheOtherSideAnswersAtOnceOrLate) {
  const Driven cases[] = {
      {8, 2000, false, false},  // rounds in a tight loop: the waits spin
      {3, 4, true, false},      // the lanes sleep until the driver answers
      {3, 1, false, true},      // the driver sleeps until the first request
  };
  for (const Driven& d : cases) {
    SCOPED_TRACE(testing::Message() << d.lanes << " lanes, slow driver " << d.slowDriver
                                    << ", slow body " << d.slowBody);
    const std::vector<std::vector<double>> seen = Drive(d);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      std::vector<double> expected;
      for (int r = 0; r < d.rounds; ++r) expected.push_back(static_cast<double>(i) * 1000 + r * 10);
      EXPECT_EQ(seen[i], expected) << "lane " << i;
    }
  }
}

TEST(LaneTest, ALaneCancelledWhileItSleepsGetsNoValuesAndEnds) {
  std::vector<double> seen;
  Lane lane(Rounds(100, 1, seen));
  ASSERT_NE(lane.Next(), nullptr);
  std::this_thread::sleep_for(kPastTheSpin);
  lane.Cancel();
  EXPECT_EQ(lane.Next(), nullptr);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace tov_detail
