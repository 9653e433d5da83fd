// The BBOB noiseless testbed: tovsearch::Minimize at its defaults but the budget, on the 24
// functions in the chosen dimensions and instances, one CSV record per run (bbob_run.h) for
// python/bench/bbob_merge.py, which makes the tables and the plot with the peers' records.
// Run by hand (docs/quality.md); nothing is asserted.
//
//   tovsearch_bbob --dims 2,3,5,10,20 --instances 5 --jobs 6 --out tovsearch.csv
//
// A few options of Minimize can be changed for experiments; --method names the record's rows.
// --mixint runs the mixed-integer functions (bbob_mixint.h) instead, in dimensions 5, 10, 20:
//
//   tovsearch_bbob --mixint --dims 5,10,20 --instances 5 --jobs 6 --out mixint.csv
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/quality/bbob_mixint.h"
#include "bench/quality/bbob_problem.h"
#include "bench/quality/bbob_run.h"
#include "tovsearch/minimize.h"

namespace {

using tov_bbob::BbobProblem;
using tov_bbob::BbobRun;

const char kUsage[] =
    "usage: tovsearch_bbob [options]\n"
    "  --dims LIST          dimensions, comma-separated (default 2,3,5,10,20)\n"
    "  --functions LIST     functions 1..24, comma-separated (default: all)\n"
    "  --instances N        instances 1..N (default 5)\n"
    "  --budget-factor K    budget K·n evaluations per run (default 10000)\n"
    "  --jobs N             runs in parallel (default 6)\n"
    "  --threads N          Options::threads of each run (default 0: the run's own thread)\n"
    "  --out FILE           the CSV records (default: standard output)\n"
    "  --method NAME        the records' method column (default tovsearch)\n"
    "  --mixint             the mixed-integer functions (dimensions: multiples of 5)\n"
    "experiments, each an Options field (default: Minimize's own):\n"
    "  --points N  --restarts N  --search-tolerance X  --no-polish  --polish-method "
    "bobyqa|subplex\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "tovsearch_bbob: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

long long Number(const std::string& text, const char* what, long long least, long long most) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < least || v > most) {
    Fail(std::string(what) + " '" + text + "': need a whole number from " + std::to_string(least) +
         " to " + std::to_string(most));
  }
  return v;
}

std::vector<int> NumberList(const std::string& list, const char* what, int least, int most) {
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    values.push_back(
        static_cast<int>(Number(list.substr(start, comma - start), what, least, most)));
    start = comma + 1;
  }
  return values;
}

struct Settings {
  std::vector<int> dims{2, 3, 5, 10, 20};
  std::vector<int> functions;
  int instances = 5;
  long long budget_factor = 10000;
  int jobs = 6;
  std::string out;
  std::string method = "tovsearch";
  bool mixint = false;
  tovsearch::Options options;
};

Settings Parse(int argc, char** argv) {
  Settings s;
  for (int f = 1; f <= tov_bbob::kFunctions; ++f) s.functions.push_back(f);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-polish") {
      s.options.polish = false;
      continue;
    }
    if (arg == "--mixint") {
      s.mixint = true;
      continue;
    }
    if (i + 1 >= argc) Fail(arg + ": needs a value");
    const std::string value = argv[++i];
    if (arg == "--dims")
      s.dims = NumberList(value, "--dims", 2, 1000);
    else if (arg == "--functions")
      s.functions = NumberList(value, "--functions", 1, tov_bbob::kFunctions);
    else if (arg == "--instances")
      s.instances = static_cast<int>(Number(value, "--instances", 1, 1000));
    else if (arg == "--budget-factor")
      s.budget_factor = Number(value, "--budget-factor", 1, 10000000);
    else if (arg == "--jobs")
      s.jobs = static_cast<int>(Number(value, "--jobs", 1, 1024));
    else if (arg == "--threads")
      s.options.threads = static_cast<int>(Number(value, "--threads", -1, 1024));
    else if (arg == "--out")
      s.out = value;
    else if (arg == "--method")
      s.method = value;
    else if (arg == "--points")
      s.options.points = static_cast<int>(Number(value, "--points", 1, 100000));
    else if (arg == "--restarts")
      s.options.restarts = static_cast<int>(Number(value, "--restarts", -1, 1000000));
    else if (arg == "--search-tolerance")
      s.options.search_tolerance = std::atof(value.c_str());
    else if (arg == "--polish-method" && value == "bobyqa")
      s.options.polish_method = tovsearch::PolishMethod::Bobyqa;
    else if (arg == "--polish-method" && value == "subplex")
      s.options.polish_method = tovsearch::PolishMethod::Subplex;
    else
      Fail("unknown option or value: " + arg + " " + value);
  }
  if (s.mixint) {
    for (const int dim : s.dims) {
      if (dim % tov_bbob::kMixintGroups != 0)
        Fail("--mixint: dimension " + std::to_string(dim) + " is not a multiple of 5");
    }
  }
  return s;
}

struct Job {
  int function, dim, instance;
};

// One run: the instance's number is the seed, so that a run can be repeated alone.
std::string RunMixint(const Settings& s, const Job& job);

std::string RunOne(const Settings& s, const Job& job) {
  if (s.mixint) return RunMixint(s, job);
  const BbobProblem problem(job.function, job.dim, job.instance);
  BbobRun run(problem, s.budget_factor * job.dim);
  tovsearch::Options o = s.options;
  o.seed = static_cast<unsigned>(job.instance);
  o.max_evaluations = s.budget_factor * job.dim;
  const std::vector<tovsearch::Bound> box(job.dim, {-tov_bbob::kBoxBound, tov_bbob::kBoxBound});
  const auto start = std::chrono::steady_clock::now();
  tovsearch::Minimize([&run](std::span<const double> x) { return run.Evaluate(x); }, box, o);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return run.CsvLine(s.method, seconds.count());
}

// A mixed-integer run: integer arguments as Bound::integer on [0, arity - 1], the others on
// the continuous box.
std::string RunMixint(const Settings& s, const Job& job) {
  const tov_bbob::MixintProblem problem(job.function, job.dim, job.instance);
  BbobRun run(problem.inner(), s.budget_factor * job.dim);
  tovsearch::Options o = s.options;
  o.seed = static_cast<unsigned>(job.instance);
  o.max_evaluations = s.budget_factor * job.dim;
  std::vector<tovsearch::Bound> box;
  for (int i = 0; i < job.dim; ++i) {
    const int arity = problem.arity(i);
    if (arity == 0)
      box.push_back({-tov_bbob::kBoxBound, tov_bbob::kBoxBound});
    else
      box.push_back({0.0, arity - 1.0, true});
  }
  const auto start = std::chrono::steady_clock::now();
  tovsearch::Minimize([&](std::span<const double> x) { return run.Count(problem(x)); }, box, o);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return run.CsvLine(s.method, seconds.count());
}

}  // namespace

int main(int argc, char** argv) {
  const Settings s = Parse(argc, argv);
  std::vector<Job> jobs;
  for (const int dim : s.dims) {
    for (const int f : s.functions) {
      for (int i = 1; i <= s.instances; ++i) jobs.push_back({f, dim, i});
    }
  }
  // The longest runs first, so that the last ones to end are short.
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const Job& a, const Job& b) { return a.dim > b.dim; });
  std::FILE* out = s.out.empty() ? stdout : std::fopen(s.out.c_str(), "w");
  if (out == nullptr) Fail("--out " + s.out + ": cannot write");
  std::fprintf(out, "%s\n", BbobRun::CsvHeader().c_str());
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < s.jobs; ++w) {
    workers.emplace_back([&] {
      for (std::size_t j = next++; j < jobs.size(); j = next++) {
        const std::string line = RunOne(s, jobs[j]);
        const std::lock_guard<std::mutex> guard(lock);
        std::fprintf(out, "%s\n", line.c_str());
        std::fflush(out);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  if (out != stdout) std::fclose(out);
  return 0;
}
