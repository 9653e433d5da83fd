// Heap use of the search steps, counted by replacing the global operator new and delete: a step
// of scenarios 0 and 1 without a trace allocates nothing, and a step of scenario 2 allocates only
// the gradient estimate's work array. The same operators can refuse one chosen allocation, to
// show what a run does when memory runs out. Built as its own executable, since the replaced
// operators hold for the whole program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "tovsearch/tovsearch.h"

namespace {

// Allocations are counted only while `counting` is set, on the thread that set it, so that the
// test framework's own use of the heap outside the measured calls is not seen.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> refused{-1};  // the counted allocation that fails; -1: none
constexpr int kSizesKept = 256;
std::size_t sizes[kSizesKept];  // byte counts of the first allocations counted

void* Allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    const long index = allocations.fetch_add(1, std::memory_order_relaxed);
    if (index < kSizesKept) sizes[index] = size;
    if (index == refused.load(std::memory_order_relaxed)) return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not pair a free() with the operator new it was inlined into.
__attribute__((noinline)) void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// Allocations made by `body`.
template <typename Body>
long CountAllocations(Body body) {
  allocations.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
  body();
  counting.store(false, std::memory_order_relaxed);
  return allocations.load(std::memory_order_relaxed);
}

// Runs `body` with its allocation number `index` (from 0) refused.
template <typename Body>
void RefuseAllocation(long index, Body body) {
  refused.store(index, std::memory_order_relaxed);
  CountAllocations(body);
  refused.store(-1, std::memory_order_relaxed);
}

double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// Reaches the protected run operations, so single steps can be counted.
class StepSearcher : public CTovSearcher {
 public:
  using CTovSearcher::InitPoints;
  using CTovSearcher::ResetPoints;
};

constexpr int kArgs = 5;
constexpr int kPoints = 12;
constexpr int kSteps = 40;

void SetUpProblem(CTovSearcher& searcher, int scenario) {
  for (int i = 0; i < kArgs; ++i) ASSERT_EQ(searcher.AddArg(-4.0, 3.0), 1);
  searcher.m_fun = Sphere;
  searcher.m_scenario = scenario;
  searcher.m_maxPoints = kPoints;
  searcher.m_maxSteps = kSteps;
  searcher.m_seed = 4242;
}

// A record with a queue large enough for every message of the runs below, so the posts are
// counted as well; no stop event.
struct Host {
  Host() : queue(20000) {
    info = _ThreadInfo{};
    info.hWnd = &queue;
  }
  CTovMessageQueue queue;
  _ThreadInfo info;
};

class StepAllocations : public testing::TestWithParam<int> {};

TEST_P(StepAllocations, StepsOfScenariosZeroAndOneAllocateNothing) {
  StepSearcher searcher;
  SetUpProblem(searcher, GetParam());
  Host host;
  ASSERT_EQ(searcher.InitPoints(&host.info), 1);
  long result = 1;
  const long counted = CountAllocations([&] {
    for (int i = 0; i < kSteps; ++i) result &= searcher.ResetPoints(&host.info);
    for (int i = 0; i < kSteps; ++i) result &= searcher.ResetPoints(nullptr);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(counted, 0);
}

TEST_P(StepAllocations, FindsAfterTheFirstAllocateNothing) {
  StepSearcher searcher;
  SetUpProblem(searcher, GetParam());
  Host host;
  searcher.Find(&host.info);  // creates the points
  const long counted = CountAllocations([&] {
    searcher.Find(&host.info);
    searcher.Find(nullptr);
  });
  EXPECT_EQ(searcher.m_steps, kSteps);
  EXPECT_EQ(counted, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StepAllocations, testing::Values(0, 1));

TEST(GradientStepAllocations, EachStepAllocatesOnlyTheGradientsWorkArray) {
  StepSearcher searcher;
  SetUpProblem(searcher, 2);
  Host host;
  ASSERT_EQ(searcher.InitPoints(&host.info), 1);
  // The first step gives the direction estimate and the line minimiser their arrays.
  ASSERT_EQ(searcher.ResetPoints(&host.info), 1);
  ASSERT_EQ(searcher.m_gradient.m_count, kArgs);
  ASSERT_EQ(searcher.m_minOnLine.m_count, kArgs);
  const double* direction = searcher.m_gradient.m_grad;
  const double* line = searcher.m_minOnLine.m_args;

  const int steps = kSteps - 1;
  const long counted = CountAllocations([&] {
    for (int i = 0; i < steps; ++i) searcher.ResetPoints(&host.info);
  });
  ASSERT_EQ(counted, steps);
  for (int i = 0; i < steps; ++i) EXPECT_EQ(sizes[i], kArgs * sizeof(double)) << "step " << i;
  // The other arrays were reused, not replaced.
  EXPECT_EQ(searcher.m_gradient.m_grad, direction);
  EXPECT_EQ(searcher.m_minOnLine.m_args, line);
}

TEST(GradientStepAllocations, FindsAfterTheFirstAllocateOneArrayPerStep) {
  StepSearcher searcher;
  SetUpProblem(searcher, 2);
  searcher.Find(nullptr);
  const long counted = CountAllocations([&] { searcher.Find(nullptr); });
  EXPECT_EQ(searcher.m_steps, kSteps);
  EXPECT_EQ(counted, kSteps);
}

TEST(OutOfMemory, AddArgRefusesAndKeepsTheArguments) {
  // Allocation 0 is the argument, 1 the growth of the argument list.
  for (long index : {0L, 1L}) {
    SCOPED_TRACE(index);
    CTovSearcher searcher;
    int added = 1;
    RefuseAllocation(index, [&] { added = searcher.AddArg(-1.0, 1.0); });
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(searcher.m_args.empty());
    EXPECT_EQ(searcher.AddArg(-1.0, 1.0), 1);
  }
}

TEST(OutOfMemory, AFailedPointCreationDiscardsThePointsAndALaterRunStartsAfresh) {
  CTovSearcher fresh;
  SetUpProblem(fresh, 1);
  const long needed = CountAllocations([&] { fresh.Find(nullptr); });
  // The list, each point and its coordinates, then the best point's copy of its coordinates.
  const long creations = 1 + 2 * kPoints;
  ASSERT_EQ(needed, creations + 1);

  for (long index = 0; index < creations; ++index) {
    SCOPED_TRACE(index);
    CTovSearcher searcher;
    SetUpProblem(searcher, 1);
    const double startMinFun = searcher.m_minFun;
    int result = 1;
    RefuseAllocation(index, [&] { result = searcher.Find(nullptr); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(searcher.m_points.empty());
    EXPECT_EQ(searcher.m_minFun, startMinFun);
    EXPECT_EQ(searcher.m_center.m_count, 0);
    // The next run is the run the failed one would have been.
    EXPECT_EQ(searcher.Find(nullptr), 1);
    EXPECT_EQ(searcher.m_minFun, fresh.m_minFun);
    EXPECT_EQ(searcher.m_calls, fresh.m_calls);
  }

  // Without room for the best point's coordinates the run has no best point until the first
  // step gives it one.
  CTovSearcher searcher;
  SetUpProblem(searcher, 1);
  int result = 0;
  RefuseAllocation(creations, [&] { result = searcher.Find(nullptr); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(searcher.m_steps, kSteps);
  EXPECT_EQ(searcher.m_center.m_count, kArgs);
  EXPECT_EQ(Sphere(searcher.m_center.m_args, kArgs), searcher.m_minFun);
}

}  // namespace
