#include "tovsearch/evaluate/fiber_lane.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/polish/local_method.h"

namespace tov_detail {
namespace {

// A body that asks for rounds of `width` points of one coordinate, x = round * 10 + i, and
// keeps the values it was given.
FiberLane::Body Rounds(int rounds, int width, std::vector<double>& seen) {
  return [rounds, width, &seen](FiberLane& lane) {
    for (int r = 0; r < rounds; ++r) {
      std::vector<double> x(static_cast<unsigned>(width)), v(x.size());
      for (int i = 0; i < width; ++i) x[static_cast<unsigned>(i)] = r * 10 + i;
      if (!lane.Evaluate(x, v)) return;
      seen.insert(seen.end(), v.begin(), v.end());
    }
  };
}

TEST(FiberLaneTest, TheDriverAnswersEveryRoundAndSeesTheEnd) {
  std::vector<double> seen;
  {
    FiberLane lane(Rounds(3, 2, seen));
    int rounds = 0;
    while (const FiberLane::Request* request = lane.Next()) {
      ASSERT_EQ(request->values.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) request->values[i] = 2 * request->points[i];
      lane.Answer();
      ++rounds;
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(lane.Next(), nullptr);
  }
  EXPECT_EQ(seen, (std::vector<double>{0, 2, 20, 22, 40, 42}));
}

// Lanes of different lengths driven in turn on one thread, as a polish drives them: each round
// asks every lane still running, then answers each with a value of its own (lane * 1000 + x).
TEST(FiberLaneTest, LanesDrivenInTurnSeeOnlyTheirOwnValues) {
  const int rounds[] = {5, 1, 300, 0, 7};
  constexpr int kLanes = static_cast<int>(std::size(rounds));
  std::vector<std::vector<double>> seen(kLanes);
  std::vector<std::unique_ptr<FiberLane>> lanes;
  for (int i = 0; i < kLanes; ++i) {
    lanes.push_back(std::make_unique<FiberLane>(Rounds(rounds[i], 1, seen[i])));
  }
  std::vector<bool> ended(kLanes, false);
  for (bool any = true; any;) {
    any = false;
    for (int i = 0; i < kLanes; ++i) {
      const FiberLane::Request* request = ended[i] ? nullptr : lanes[i]->Next();
      if (request == nullptr) {
        ended[i] = true;
        continue;
      }
      request->values[0] = i * 1000 + request->points[0];
      lanes[i]->Answer();
      any = true;
    }
  }
  for (int i = 0; i < kLanes; ++i) {
    std::vector<double> expected;
    for (int r = 0; r < rounds[i]; ++r) expected.push_back(i * 1000 + r * 10);
    EXPECT_EQ(seen[i], expected) << "lane " << i;
  }
}

// What each Evaluate of a lane returned, in order, when the driver cancels it at some point.
struct CancelCase {
  const char* when;
  int answered;     // requests answered before the cancel
  bool answerLast;  // the last request taken is answered too, then cancelled before Next
  std::vector<bool> returns;
};

TEST(FiberLaneTest, ACancelledLaneGetsNoValuesFromThenOnAndEnds) {
  const CancelCase cases[] = {
      {"before it starts", -1, false, {false, false}},
      {"while it waits", 2, false, {true, true, false, false}},
      {"after an answer it has not seen", 2, true, {true, true, true, false, false}},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.when);
    std::vector<bool> returns;
    FiberLane lane([&returns](FiberLane& self) {
      double x = 1, v = 0;
      for (int i = 0; i < 100; ++i) {
        const bool ok = self.Evaluate({&x, 1}, {&v, 1});
        returns.push_back(ok);
        if (!ok && returns.size() > 1 && !returns[returns.size() - 2]) return;
      }
    });
    for (int i = 0; i < c.answered; ++i) {
      ASSERT_NE(lane.Next(), nullptr);
      lane.Answer();
    }
    if (c.answered >= 0) {
      ASSERT_NE(lane.Next(), nullptr);
    }
    if (c.answerLast) lane.Answer();
    lane.Cancel();
    EXPECT_EQ(lane.Next(), nullptr);
    EXPECT_EQ(returns, c.returns);
  }
}

// Sets its flag when destroyed: shows that the body's stack unwound.
struct Unwound {
  bool* flag;
  ~Unwound() { *flag = true; }
};

TEST(FiberLaneTest, ALaneDestroyedWhileItWaitsUnwindsItsBody) {
  bool unwound = false;
  bool returned = false;
  {
    FiberLane lane([&](FiberLane& self) {
      const Unwound guard{&unwound};
      double x = 1, v = 0;
      while (self.Evaluate({&x, 1}, {&v, 1})) {
      }
      returned = true;
    });
    ASSERT_NE(lane.Next(), nullptr);
    lane.Answer();
    ASSERT_NE(lane.Next(), nullptr);
  }
  EXPECT_TRUE(returned);
  EXPECT_TRUE(unwound);
}

TEST(FiberLaneTest, ALaneDestroyedBeforeItStartsNeverRunsItsBody) {
  bool ran = false;
  {
    FiberLane lane([&ran](FiberLane&) { ran = true; });
  }
  EXPECT_FALSE(ran);
}

TEST(FiberLaneTest, AnExceptionOfTheBodyReachesTheDriverOnce) {
  FiberLane lane([](FiberLane& self) {
    double x = 1, v = 0;
    // Thrown and caught inside the body, across no switch: the body goes on.
    try {
      throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    if (self.Evaluate({&x, 1}, {&v, 1})) throw std::invalid_argument("bad bounds");
  });
  ASSERT_NE(lane.Next(), nullptr);
  lane.Answer();
  EXPECT_THROW(lane.Next(), std::invalid_argument);
  EXPECT_EQ(lane.Next(), nullptr);
}

// A polish at n = 100, the largest the run gives a local method, on a shifted sphere.
constexpr int kLargest = 100;
constexpr int kPolishEvaluations = 700;
// The stack a polish may use, at most: a quarter of the reservation, so that the deepest use
// measured here keeps a margin for methods and builds that take more.
constexpr std::size_t kStackMargin = FiberLane::kStackSize / 4;

double Sphere(const double* x) {
  double sum = 0.0;
  for (int i = 0; i < kLargest; ++i) sum += (x[i] - 0.1 * (i % 7)) * (x[i] - 0.1 * (i % 7));
  return sum;
}

// Every point the method evaluates, in order, up to kPolishEvaluations.
struct Recorder {
  std::vector<std::vector<double>> points;
  FiberLane* lane = nullptr;  // evaluates through the lane when set

  static bool Evaluate(const double* x, double* value, void* context) {
    Recorder& r = *static_cast<Recorder*>(context);
    if (r.points.size() >= kPolishEvaluations) return false;
    r.points.emplace_back(x, x + kLargest);
    if (r.lane == nullptr) {
      *value = Sphere(x);
      return true;
    }
    return r.lane->Evaluate({x, kLargest}, {value, 1});
  }
};

std::vector<std::vector<double>> Polish(LocalKind kind, FiberLane* lane) {
  std::vector<double> lower(kLargest, -1.0), upper(kLargest, 2.0), step(kLargest, 0.1);
  std::vector<double> x(kLargest, 1.5);
  Recorder r;
  r.lane = lane;
  LocalMinimize(kind, kLargest, lower.data(), upper.data(), x.data(), step.data(), 1e-10,
                Recorder::Evaluate, &r);
  return r.points;
}

TEST(FiberLaneTest, APolishOfEveryMethodAtTheLargestSizeFitsItsStackAndMatchesOneWithoutFiber) {
  const LocalKind kinds[] = {LocalKind::kBobyqa, LocalKind::kSubplex, LocalKind::kCoordinate,
                             LocalKind::kScreenedBobyqa, LocalKind::kQuasiNewton};
  for (const LocalKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::vector<std::vector<double>> onFiber;
    FiberLane lane([&](FiberLane& self) { onFiber = Polish(kind, &self); });
    while (const FiberLane::Request* request = lane.Next()) {
      request->values[0] = Sphere(request->points.data());
      lane.Answer();
    }
    EXPECT_EQ(onFiber, Polish(kind, nullptr));
    EXPECT_LT(lane.StackUsed(), kStackMargin);
    RecordProperty("stack_used_" + std::to_string(static_cast<int>(kind)),
                   std::to_string(lane.StackUsed()));
  }
}

}  // namespace
}  // namespace tov_detail
