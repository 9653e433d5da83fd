// The solution-quality benchmark: every method on every test function with seeds 1 to N and
// exact evaluation budgets; a Markdown report of how often and how fast each reached the known
// minimum, and the convergence curve as CSV. Run by hand; nothing is asserted.
//
//   tovsearch_quality --budget 2000,20000 --report quality.md --curve quality.csv
//   tovsearch_quality --list          the suite as a Markdown table
//
// The functions are checked against their known minima first; a fault ends the program with
// status 1 before any run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/quality/functions.h"
#include "bench/quality/methods.h"
#include "bench/quality/report.h"
#include "bench/quality/run_tracker.h"

namespace {

using tov_quality::AllMethods;
using tov_quality::Functions;
using tov_quality::RunTracker;

const char kUsage[] =
    "usage: tovsearch_quality [options]\n"
    "  --budget LIST     evaluation budgets, comma-separated (default 2000,20000); 0: none,\n"
    "                    each method runs until it ends by itself (not for plain1/plain2)\n"
    "  --methods LIST    methods, comma-separated (default: all of them)\n"
    "  --functions LIST  functions by name, comma-separated (default: all of them)\n"
    "  --seeds N         seeds 1 to N for every function and method (default 5)\n"
    "  --threads N       runs in parallel (default: the hardware threads)\n"
    "  --report FILE     write the Markdown report to FILE (default: standard output)\n"
    "  --curve FILE      write the convergence curve as CSV; with several budgets FILE gets\n"
    "                    -BUDGET before its extension\n"
    "  --list            print the test functions as a Markdown table and exit\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "tovsearch_quality: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::size_t end = comma == std::string::npos ? list.size() : comma;
    if (end > start) parts.push_back(list.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

long long Positive(const std::string& text, const char* what, long long most) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 1 || v > most) {
    Fail(std::string(what) + " '" + text + "': need a whole number from 1 to " +
         std::to_string(most));
  }
  return v;
}

std::string CurvePath(const std::string& path, long long budget, bool several) {
  if (!several) return path;
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  const std::string suffix = "-" + std::to_string(budget);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + suffix;
  }
  return path.substr(0, dot) + suffix + path.substr(dot);
}

struct Task {
  std::size_t function, method;
  long long budget;
  unsigned seed;
};

}  // namespace

int main(int argc, char** argv) {
  tov_quality::ReportInput input;
  input.budgets = {2000, 20000};
  input.seeds = 5;
  input.threads = static_cast<int>(std::thread::hardware_concurrency());
  if (input.threads < 1) input.threads = 1;
  std::string reportPath, curvePath;
  std::vector<std::string> methodKeys, functionNames;
  bool list = false;

  input.command = "tovsearch_quality";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    input.command += " " + arg;
    if (arg == "--list") {
      list = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) Fail("unknown option or missing value: " + arg);
    const std::string value = argv[++i];
    input.command += " " + value;
    if (arg == "--budget") {
      input.budgets.clear();
      for (const std::string& b : Split(value))
        input.budgets.push_back(b == "0" ? 0 : Positive(b, "budget", 2000000000));
      if (input.budgets.empty()) Fail("--budget needs at least one budget");
    } else if (arg == "--methods") {
      methodKeys = Split(value);
    } else if (arg == "--functions") {
      functionNames = Split(value);
    } else if (arg == "--seeds") {
      input.seeds = static_cast<int>(Positive(value, "seeds", 1000));
    } else if (arg == "--threads") {
      input.threads = static_cast<int>(Positive(value, "threads", 1024));
    } else if (arg == "--report") {
      reportPath = value;
    } else if (arg == "--curve") {
      curvePath = value;
    } else {
      Fail("unknown option: " + arg);
    }
  }

  const std::vector<std::string> faults = tov_quality::SelfCheck();
  if (!faults.empty()) {
    for (const std::string& f : faults) std::fprintf(stderr, "self-check: %s\n", f.c_str());
    std::fprintf(stderr, "tovsearch_quality: the test functions failed their self-check\n");
    return 1;
  }
  if (list) {
    tov_quality::WriteFunctionTable(stdout);
    return 0;
  }

  for (std::size_t f = 0; f < Functions().size(); ++f) {
    if (functionNames.empty()) input.functions.push_back(f);
  }
  for (const std::string& name : functionNames) {
    std::size_t f = 0;
    while (f < Functions().size() && Functions()[f].name != name) ++f;
    if (f == Functions().size()) Fail("unknown function: " + name);
    input.functions.push_back(f);
  }
  for (std::size_t m = 0; m < AllMethods().size(); ++m) {
    if (methodKeys.empty()) input.methods.push_back(m);
  }
  for (const std::string& key : methodKeys) {
    std::size_t m = 0;
    while (m < AllMethods().size() && AllMethods()[m].key != key) ++m;
    if (m == AllMethods().size()) Fail("unknown method: " + key);
    input.methods.push_back(m);
  }

  // Large problems first, so that no long run starts last.
  std::vector<Task> tasks;
  for (long long budget : input.budgets) {
    for (std::size_t f : input.functions) {
      for (std::size_t m : input.methods) {
        for (int seed = 1; seed <= input.seeds; ++seed) {
          tasks.push_back({f, m, budget, static_cast<unsigned>(seed)});
        }
      }
    }
  }
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    return RunTracker::Tracked(a.budget) * Functions()[a.function].dim >
           RunTracker::Tracked(b.budget) * Functions()[b.function].dim;
  });

  std::vector<std::vector<long long>> checkpoints;
  for (long long budget : input.budgets) {
    checkpoints.push_back(RunTracker::Checkpoints(RunTracker::Tracked(budget)));
  }
  input.runs.resize(tasks.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  const auto start = std::chrono::steady_clock::now();
  auto worker = [&] {
    for (std::size_t t = next++; t < tasks.size(); t = next++) {
      const Task& task = tasks[t];
      const std::size_t b = static_cast<std::size_t>(
          std::find(input.budgets.begin(), input.budgets.end(), task.budget) -
          input.budgets.begin());
      const tov_quality::TestFunction& f = Functions()[task.function];
      RunTracker tracker(f, RunTracker::Tracked(task.budget), checkpoints[b]);
      tov_quality::RunResult& r = input.runs[t];
      r.end = AllMethods()[task.method].run(f, task.seed, task.budget, tracker);
      tracker.Finish();
      r.function = task.function;
      r.method = task.method;
      r.budget = task.budget;
      r.seed = task.seed;
      r.evaluations = tracker.evaluations();
      r.overshoot = tracker.overshoot();
      r.solved_at = tracker.solved_at();
      r.best = tracker.best();
      r.gaps = tracker.gaps();
      const std::size_t finished = ++done;
      if (finished % 500 == 0 || finished == tasks.size()) {
        std::fprintf(stderr, "\r%zu of %zu runs", finished, tasks.size());
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < input.threads; ++i) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  input.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, " in %.1f s\n", input.seconds);

  std::FILE* out = stdout;
  if (!reportPath.empty()) {
    out = std::fopen(reportPath.c_str(), "w");
    if (out == nullptr) {
      std::fprintf(stderr, "tovsearch_quality: cannot write %s\n", reportPath.c_str());
      return 1;
    }
  }
  tov_quality::WriteReport(out, input);
  if (out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0) {
    std::fprintf(stderr, "tovsearch_quality: cannot write the report\n");
    return 1;
  }
  for (long long budget : input.budgets) {
    if (curvePath.empty()) break;
    const std::string path = CurvePath(curvePath, budget, input.budgets.size() > 1);
    if (!tov_quality::WriteCurve(path, input, budget)) {
      std::fprintf(stderr, "tovsearch_quality: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
