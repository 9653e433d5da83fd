// The MPI evaluator under mpiexec: every rank runs every test (each test is one collective
// run); rank 0 checks the result against a sequential run, the others that they were released.
#include <gtest/gtest.h>
#include <mpi.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/mpi.h"
#include "tovsearch/tovsearch.h"

namespace {

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int Size() {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

double Rosenbrock(std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    sum += 100.0 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]) + (1 - x[i]) * (1 - x[i]);
  }
  return sum;
}

const std::vector<tovsearch::Bound> kBox{{-2, 2}, {-1, 3}, {-2, 2}};

void ExpectSameRun(const tovsearch::Result& mpi, const tovsearch::Result& sequential) {
  EXPECT_EQ(mpi.x, sequential.x);
  EXPECT_EQ(mpi.value, sequential.value);
  EXPECT_EQ(mpi.evaluations, sequential.evaluations);
  EXPECT_EQ(mpi.steps, sequential.steps);
  EXPECT_EQ(mpi.restarts, sequential.restarts);
  EXPECT_EQ(mpi.seed, sequential.seed);
  EXPECT_EQ(mpi.end_state, sequential.end_state);
}

void ExpectReleased(const tovsearch::Result& worker) {
  EXPECT_EQ(worker.end_state, tovsearch::EndState::NotRun);
  EXPECT_TRUE(worker.x.empty());
}

struct Case {
  const char* name;
  int scenario;
  long long maxEvaluations;
  bool plain;               // no polish, no restarts, tolerance 0
  int lanes = 1, line = 1;  // Options::polish_lanes, Options::line_points
};

// Every scenario, the hybrid and the plain search, with and without a budget (a budget cuts a
// batch short and lets the hybrid restart; a large one gives it evolution strategy phases).
const Case kCases[] = {
    {"scenario 0", 0, 0, false},
    {"scenario 1", 1, 0, false},
    {"scenario 2", 2, 0, false},
    {"scenario 0, budget", 0, 777, false},
    {"scenario 1, budget", 1, 777, false},
    {"scenario 2, budget", 2, 1501, false},
    {"plain scenario 2", 2, 0, true},
    {"plain scenario 1, budget", 1, 333, true},
    {"scenario 2, budget, polish lanes and line rounds", 2, 1501, false, 5, 6},
    {"scenario 2, a budget with strategy phases", 2, 20000, false},
};

tovsearch::Options OptionsFor(const Case& c) {
  tovsearch::Options o;
  o.scenario = c.scenario;
  o.points = 13;
  o.max_steps = 60;
  o.seed = 11;
  o.max_evaluations = c.maxEvaluations;
  o.polish_lanes = c.lanes;
  o.line_points = c.line;
  if (c.plain) {
    o.polish = false;
    o.restarts = 0;
    o.search_tolerance = 0;
  }
  return o;
}

TEST(MpiMinimize, GivesTheSequentialResultAndCountsInEveryScenario) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const tovsearch::Options o = OptionsFor(c);
    const tovsearch::Result mpi = tovsearch::mpi::Minimize(Rosenbrock, kBox, o);
    if (Rank() != 0) {
      ExpectReleased(mpi);
      continue;
    }
    const tovsearch::Result sequential = tovsearch::Minimize(Rosenbrock, kBox, o);
    ExpectSameRun(mpi, sequential);
    EXPECT_EQ(mpi.message, sequential.message);
  }
}

// Workers of uneven speed (the higher the rank, the slower; within a rank, the point decides)
// answer out of the order the points went out in, while each holds a point more in its queue,
// and with several threads a worker's own answers come back out of order too: every value must
// still land at its own point's index.
TEST(MpiMinimize, PlacesOutOfOrderAnswersAtTheirPoints) {
  const int rank = Rank();
  const auto uneven = [rank](std::span<const double> x) {
    const int jitter = static_cast<int>(std::fabs(x[0]) * 1000.0) % 50;
    std::this_thread::sleep_for(std::chrono::microseconds(30 * rank + jitter));
    return Rosenbrock(x);
  };
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    tovsearch::Options o = OptionsFor(kCases[1]);
    o.points = 40;
    o.max_evaluations = 600;
    o.threads = threads;
    const tovsearch::Result mpi = tovsearch::mpi::Minimize(uneven, kBox, o);
    if (rank != 0) {
      ExpectReleased(mpi);
      continue;
    }
    o.threads = 0;
    ExpectSameRun(mpi, tovsearch::Minimize(Rosenbrock, kBox, o));
  }
}

// A progress callback that says stop ends the MPI run where it ends a sequential one, and the
// workers are still let go.
TEST(MpiMinimize, StopsWhereTheProgressCallbackSaysSo) {
  tovsearch::Options o = OptionsFor(kCases[6]);  // plain: 60 steps unless stopped
  o.progress = [](const tovsearch::Progress& p) { return p.steps < 7; };
  const tovsearch::Result mpi = tovsearch::mpi::Minimize(Rosenbrock, kBox, o);
  if (Rank() != 0) {
    ExpectReleased(mpi);
    return;
  }
  const tovsearch::Result sequential = tovsearch::Minimize(Rosenbrock, kBox, o);
  EXPECT_EQ(sequential.end_state, tovsearch::EndState::Stopped);
  ExpectSameRun(mpi, sequential);
}

TEST(MpiServe, RefusesFewerThanOneThread) {
  EXPECT_THROW(tovsearch::mpi::Serve(Rosenbrock, MPI_COMM_WORLD, 0), std::invalid_argument);
}

// Throws where the first coordinate is above 1: a worker turns that into NaN and a count, and
// the run goes on as a sequential run with NaN there would.
TEST(MpiMinimize, TurnsAThrowingObjectiveIntoNaNAndCountsTheFailures) {
  const auto throwing = [](std::span<const double> x) {
    if (x[0] > 1.0) throw std::runtime_error("no value here");
    return Rosenbrock(x);
  };
  long long nanPoints = 0;
  const auto withNaN = [&nanPoints](std::span<const double> x) {
    if (x[0] > 1.0) {
      ++nanPoints;
      return std::nan("");
    }
    return Rosenbrock(x);
  };
  tovsearch::Options o = OptionsFor(kCases[2]);
  o.max_evaluations = 900;
  const tovsearch::Result mpi = tovsearch::mpi::Minimize(throwing, kBox, o);
  if (Rank() != 0) {
    ExpectReleased(mpi);
    return;
  }
  const tovsearch::Result sequential = tovsearch::Minimize(withNaN, kBox, o);
  ExpectSameRun(mpi, sequential);
  ASSERT_GT(nanPoints, 0);
  EXPECT_EQ(mpi.message,
            sequential.message + "; " + std::to_string(nanPoints) + " evaluations failed");
}

// Rank 0 refuses the options before any evaluation; the workers must still be let go, or this
// test hangs until ctest's time-out.
TEST(MpiMinimize, ReleasesTheWorkersWhenRankZeroThrowsBeforeTheRun) {
  tovsearch::Options o;
  o.points = 0;
  if (Rank() != 0) {
    ExpectReleased(tovsearch::mpi::Minimize(Rosenbrock, kBox, o));
    return;
  }
  EXPECT_THROW(tovsearch::mpi::Minimize(Rosenbrock, kBox, o), std::invalid_argument);
}

// The host's own messages on MPI_COMM_WORLD, with the tags the search uses: each worker sends rank
// 0 what looks like an answer (value -1 for point 0), rank 0 sends each worker what looks like
// the stop. The run talks on a communicator of its own, so it neither takes them as its own nor
// receives them: they are there, intact, after it.
TEST(MpiMinimize, LeavesTheHostsMessagesOnItsCommunicatorToTheHost) {
  constexpr int kAnswerTag = 2;
  constexpr int kStopTag = 3;
  const double fakeAnswer[3] = {-1.0, 0.0, 0.0};
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int rank = Rank();
  std::vector<MPI_Request> sent;
  if (rank == 0) {
    for (int worker = 1; worker < size; ++worker) {
      sent.emplace_back();
      MPI_Isend(nullptr, 0, MPI_BYTE, worker, kStopTag, MPI_COMM_WORLD, &sent.back());
    }
  } else {
    sent.emplace_back();
    MPI_Isend(fakeAnswer, 3, MPI_DOUBLE, 0, kAnswerTag, MPI_COMM_WORLD, &sent.back());
  }
  // Both sent before the run starts its own messages.
  MPI_Barrier(MPI_COMM_WORLD);

  const tovsearch::Options o = OptionsFor(kCases[1]);
  const tovsearch::Result mpi = tovsearch::mpi::Minimize(Rosenbrock, kBox, o);
  if (rank == 0) {
    ExpectSameRun(mpi, tovsearch::Minimize(Rosenbrock, kBox, o));
    for (int worker = 1; worker < size; ++worker) {
      double got[4] = {0.0, 0.0, 0.0, 0.0};
      MPI_Status status;
      MPI_Recv(got, 4, MPI_DOUBLE, worker, kAnswerTag, MPI_COMM_WORLD, &status);
      int count = 0;
      MPI_Get_count(&status, MPI_DOUBLE, &count);
      EXPECT_EQ(count, 3) << "from rank " << worker;
      EXPECT_EQ(got[0], fakeAnswer[0]) << "from rank " << worker;
    }
  } else {
    ExpectReleased(mpi);
    MPI_Status status;
    MPI_Recv(nullptr, 0, MPI_BYTE, 0, kStopTag, MPI_COMM_WORLD, &status);
    int count = -1;
    MPI_Get_count(&status, MPI_BYTE, &count);
    EXPECT_EQ(count, 0);
  }
  MPI_Waitall(static_cast<int>(sent.size()), sent.data(), MPI_STATUSES_IGNORE);
  // Nothing else of the host's is left over for the next test.
  int pending = 0;
  MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &pending, MPI_STATUS_IGNORE);
  EXPECT_EQ(pending, 0);
}

// A host of its own that forgets the communicator gets an error, not a wait for ever.
TEST(MpiEvaluate, RefusesABatchContextWithoutACommunicator) {
  tovsearch::mpi::BatchContext context;
  const double point[3] = {0.0, 0.0, 0.0};
  const double* points[1] = {point};
  double value = 0.0;
  EXPECT_THROW(tovsearch::mpi::Evaluate(context, points, 3, std::span<double>(&value, 1)),
               std::invalid_argument);
}

// A batch a stop cuts short says how many of its points were evaluated, so that only those count.
TEST(MpiMinimize, AStopInsideABatchCountsOnlyThePointsEvaluated) {
  tovsearch::Options o = OptionsFor(kCases[4]);  // scenario 1: every batch a step
  std::stop_source stop;
  o.stop = stop.get_token();
  std::atomic<int> calls{0};
  const auto f = [&](std::span<const double> x) {
    calls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Rosenbrock(x);
  };
  // Rank 0 asks to stop while the workers are busy: somewhere inside a batch.
  std::thread watcher;
  if (Rank() == 0) {
    watcher = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      stop.request_stop();
    });
  }
  const tovsearch::Result mpi = tovsearch::mpi::Minimize(f, kBox, o);
  if (watcher.joinable()) watcher.join();
  long long served = calls.load();
  MPI_Allreduce(MPI_IN_PLACE, &served, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  if (Rank() != 0) return;
  if (Size() < 2) GTEST_SKIP() << "needs a worker";
  EXPECT_EQ(mpi.end_state, tovsearch::EndState::Stopped);
  EXPECT_EQ(mpi.evaluations, served);
}

double RosenbrockC(double* x, int n) {
  return Rosenbrock(std::span<const double>(x, static_cast<unsigned>(n)));
}

// A CTovSearcher host of its own: the batch hook on rank 0, Serve on the others.
TEST(MpiBatchHook, GivesASearcherTheSequentialRun) {
  if (Rank() != 0) {
    EXPECT_GT(tovsearch::mpi::Serve(Rosenbrock), 0);
    return;
  }
  tovsearch::mpi::WorkerRelease release;
  const auto run = [](CTovSearcher& s) {
    for (const tovsearch::Bound& b : kBox) s.AddArg(b.lower, b.upper);
    s.m_scenario = 2;
    s.m_maxPoints = 9;
    s.m_maxSteps = 40;
    s.m_seed = 5;
    s.m_log = 0;
    s.Find(nullptr);
  };
  CTovSearcher sequential;
  sequential.m_fun = RosenbrockC;
  run(sequential);

  tovsearch::mpi::BatchContext context;
  context.comm = release.comm();
  context.local = Rosenbrock;  // rank 0 evaluates too, and alone every point
  CTovSearcher remote;
  remote.m_batchFun = tovsearch::mpi::EvaluateBatch;
  remote.m_context = &context;
  run(remote);

  EXPECT_EQ(remote.m_minFun, sequential.m_minFun);
  EXPECT_EQ(remote.m_steps, sequential.m_steps);
  EXPECT_EQ(remote.m_calls, sequential.m_calls);
  EXPECT_EQ(context.evaluated, sequential.m_calls);
  EXPECT_EQ(context.failures, 0);
}

// A round of as many points as ranks: each worker takes one, rank 0 the last (so the round
// takes one point-time), and its value lands at its index whether rank 0's objective answers or
// throws; a throw there counts as a worker's does. Alone, rank 0 evaluates the whole round.
TEST(MpiEvaluate, RankZeroEvaluatesTheLastPointOfARoundOfOnePointARank) {
  constexpr int kN = 3;
  const int size = Size();
  if (Rank() != 0) {
    EXPECT_EQ(tovsearch::mpi::Serve(Rosenbrock), 2);  // one point a round
    return;
  }
  std::vector<double> coordinates;
  for (int i = 0; i < size * kN; ++i) coordinates.push_back(0.25 * i - 1.0);
  std::vector<const double*> points;
  for (int i = 0; i < size; ++i) points.push_back(&coordinates[static_cast<unsigned>(i * kN)]);
  const auto value = [&](int i) {
    return Rosenbrock(std::span<const double>(points[static_cast<unsigned>(i)], kN));
  };
  const int here = size < 2 ? size : 1;  // points rank 0 evaluates
  struct Row {
    const char* name;
    bool throws;
  };
  tovsearch::mpi::WorkerRelease release;
  for (const Row row : {Row{"rank 0 answers", false}, Row{"rank 0 throws", true}}) {
    SCOPED_TRACE(row.name);
    int calls = 0;
    tovsearch::mpi::BatchContext context;
    context.comm = release.comm();
    context.local = [&](std::span<const double> x) {
      ++calls;
      if (row.throws) throw std::runtime_error("no value on rank 0");
      return Rosenbrock(x);
    };
    std::vector<double> values(static_cast<unsigned>(size), -1.0);
    EXPECT_EQ(tovsearch::mpi::Evaluate(context, points, kN, values),
              static_cast<std::size_t>(size));
    EXPECT_EQ(calls, here);
    EXPECT_EQ(context.evaluated, size);
    EXPECT_EQ(context.failures, row.throws ? here : 0);
    for (int i = 0; i < size; ++i) {
      const bool onRankZero = i >= size - here;
      if (row.throws && onRankZero) {
        EXPECT_TRUE(std::isnan(values[static_cast<unsigned>(i)])) << "point " << i;
      } else {
        EXPECT_EQ(values[static_cast<unsigned>(i)], value(i)) << "point " << i;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Funnelled: workers with threads evaluate on threads of their own, MPI stays on this one.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  testing::InitGoogleTest(&argc, argv);
  // One report, from rank 0; a failure on any rank still fails the run.
  if (Rank() != 0) {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  int failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return anyFailed;
}
