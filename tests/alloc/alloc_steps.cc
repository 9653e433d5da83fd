// Heap use of the search steps, counted by replacing the global operator new and delete: a step
// of scenarios 0 and 1 without a trace allocates nothing, and a step of scenario 2 allocates only
// the gradient estimate's work array. Built as its own executable, since the replaced operators
// hold for the whole program.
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
constexpr int kSizesKept = 256;
std::size_t sizes[kSizesKept];  // byte counts of the first allocations counted

void* Allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    const long index = allocations.fetch_add(1, std::memory_order_relaxed);
    if (index < kSizesKept) sizes[index] = size;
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

}  // namespace
