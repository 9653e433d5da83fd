// tovsearch-mpi: the program under mpirun. Rank 0 runs the program as tovsearch does, with the
// evaluations made by the other ranks and, where that holds up none of them, by itself; they
// build the same objective from the same argv and serve points until rank 0 is done. Only rank 0
// prints.
#include <mpi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/options.h"
#include "app/objective/command_objective.h"
#include "app/objective/expr_objective.h"
#include "app/program.h"
#include "tovsearch/mpi.h"

namespace {

// --threads as the points one rank evaluates at once: 0 is every hardware thread of the rank.
int RankThreads(int threads) {
  if (threads == 0) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, threads);
}

// The objective of a run's argv, evaluating `copies` points at once (as many copies of a --command
// program); empty for argv that the program refuses. `holder` keeps what it calls.
struct RankObjective {
  std::unique_ptr<tov_app::ExprObjective> expr;
  std::unique_ptr<tov_app::CommandObjective> command;
  tovsearch::mpi::Objective objective;
};

void BuildObjective(const tov_app::Options& options, int copies, RankObjective& holder) {
  std::vector<std::string> names;
  for (const tov_app::Argument& a : options.arguments) names.push_back(a.name);
  if (!options.expr.empty()) {
    try {
      holder.expr = std::make_unique<tov_app::ExprObjective>(options.expr, names);
      holder.objective = [&holder](std::span<const double> x) { return (*holder.expr)(x); };
    } catch (const std::invalid_argument&) {
    }
  } else if (!options.command.empty()) {
    tov_app::CommandSettings settings;
    settings.command = options.command;
    settings.timeoutSeconds = options.evalTimeout;
    settings.copies = copies;  // one program per point evaluated at once
    settings.brokenAfter = 0;  // rank 0 sees the failures and judges the run
    holder.command = std::make_unique<tov_app::CommandObjective>(settings);
    // A failed point (with its warning line) counts as a failure on rank 0.
    holder.objective = [&holder](std::span<const double> x) {
      bool failed = false;
      const double value = (*holder.command)(x, &failed);
      if (failed) throw std::runtime_error("the point failed");
      return value;
    };
  } else {
    const FunPtr fun = options.function->fun;
    const int n = static_cast<int>(options.arguments.size());
    holder.objective = [fun, n](std::span<const double> x) {
      return fun(const_cast<double*>(x.data()), n);
    };
  }
}

int RunRankZero(int argc, char** argv) {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (size < 2) return tov_app::RunProgram(argc, argv, nullptr);  // alone: evaluate here
  // Every way out, a usage error before the run included, lets the workers go.
  tovsearch::mpi::WorkerRelease release;
  tovsearch::mpi::BatchContext context;
  context.comm = release.comm();
  // Rank 0 evaluates a point of a round too where that holds up no worker (mpi.h), with an
  // objective of its own: one copy of a --command program.
  RankObjective local;
  tov_app::Options parsed;
  std::string text;
  if (tov_app::ParseOptions(argc, argv, &parsed, &text) == tov_app::ParseResult::kRun) {
    BuildObjective(parsed, 1, local);
    context.local = local.objective;
  }
  tov_app::RemoteEvaluation remote;
  remote.run = [&context](std::span<const tovsearch::Bound> bounds,
                          const tovsearch::Options& options, const tov_app::NoteFunction& note) {
    context.stop = options.stop;
    // The search options say -1 for every hardware thread (--threads 0).
    context.worker_threads = RankThreads(options.threads == -1 ? 0 : options.threads);
    const auto batch = [&context, &note](std::span<const double* const> points, int n,
                                         std::span<double> values) {
      const std::size_t made = tovsearch::mpi::Evaluate(context, points, n, values);
      for (std::size_t i = 0; i < made; ++i) {
        note(std::span<const double>(points[i], static_cast<unsigned>(n)), values[i]);
      }
      return made;
    };
    return tovsearch::MinimizeCountedBatch(batch, bounds, options);
  };
  remote.failures = [&context] { return context.failures; };
  try {
    return tov_app::RunProgram(argc, argv, &remote);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovsearch: %s\n", e.what());
    return 1;
  }
}

// A worker: the objective rank 0 would build, with --threads points evaluated at once (and as
// many copies of a --command program). Argv that rank 0 refuses leaves it empty; rank 0 then
// sends no point, only the stop.
int Serve(int argc, char** argv) {
  // Ctrl+C and SIGTERM (a time limit: Slurm signals every task, then kills them a while later)
  // are rank 0's to act on: it stops the run, collects the points out and lets the workers go,
  // so the job ends with its summary. A worker that died of the signal would leave rank 0
  // waiting for its answers until the kill. The programs of --command start with the default
  // dispositions again.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  tov_app::Options options;
  std::string text;
  RankObjective holder;
  int threads = 1;
  if (tov_app::ParseOptions(argc, argv, &options, &text) == tov_app::ParseResult::kRun) {
    threads = RankThreads(options.threads);
    BuildObjective(options, threads, holder);
  }
  tovsearch::mpi::Serve(holder.objective, MPI_COMM_WORLD, threads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a --command program that has just exited fails with EPIPE, which the objective
  // counts as that point's failure, on every rank as in tovsearch; the signal would end the rank,
  // and with it the job, without a summary. The programs started for --command get the default
  // back.
  std::signal(SIGPIPE, SIG_IGN);
  // The search, and so its MPI calls, runs on the program's worker thread.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (provided < MPI_THREAD_SERIALIZED) {
    if (rank == 0) std::fputs("tovsearch: the MPI library has no MPI_THREAD_SERIALIZED\n", stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  const int status = rank == 0 ? RunRankZero(argc, argv) : Serve(argc, argv);
  MPI_Finalize();
  return status;
}
