// Large problems: what the default Minimize reaches on a shifted sphere and ellipsoid with a
// budget of 10^4 · n evaluations, and what the polish's local methods cost per evaluation
// against n (docs/large-problems.md). Prints a Markdown table; asserts nothing.
//
//   tovsearch_bench_large [--sizes 200,1000] [--polish-sizes 50,100,200,1000]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tovsearch/minimize.h"
#include "tovsearch/polish/local_method.h"

namespace {

constexpr double kTarget = 1e-6;  // f - f* a run must reach
constexpr long long kBudgetPerArgument = 10000;
constexpr double kLower = -5.0, kUpper = 5.0;

// The shift of argument i: spread over the box, off its centre.
double Shift(std::size_t i) { return 3.0 * std::sin(1.0 + static_cast<double>(i)); }

// Condition 10^6, axis i weighted 10^(6 i / (n - 1)).
double Weight(std::size_t i, std::size_t n) {
  return n > 1 ? std::pow(10.0, 6.0 * static_cast<double>(i) / static_cast<double>(n - 1)) : 1.0;
}

// The shifts and weights are computed once: sin and pow per argument would cost more than the
// run itself.
struct Problem {
  const char* name;
  bool ellipsoid;
  std::vector<double> shift, weight;

  Problem(const char* name_, bool ellipsoid_, std::size_t n) : name(name_), ellipsoid(ellipsoid_) {
    for (std::size_t i = 0; i < n; ++i) {
      shift.push_back(Shift(i));
      weight.push_back(ellipsoid ? Weight(i, n) : 1.0);
    }
  }
  double operator()(std::span<const double> x) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double d = x[i] - shift[i];
      sum += weight[i] * d * d;
    }
    return sum;
  }
};

std::vector<int> Sizes(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

void Defaults(const std::vector<int>& sizes) {
  std::printf(
      "| problem | n | budget | f - f* | evaluations to 1e-6 | restarts | seconds | end |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const bool ellipsoid : {false, true}) {
    for (const int n : sizes) {
      const Problem problem(ellipsoid ? "ellipsoid" : "sphere", ellipsoid,
                            static_cast<std::size_t>(n));
      const std::vector<tovsearch::Bound> box(static_cast<std::size_t>(n), {kLower, kUpper});
      tovsearch::Options options;
      options.seed = 1;
      options.max_evaluations = kBudgetPerArgument * n;
      long long calls = 0, reached = 0;
      const auto start = std::chrono::steady_clock::now();
      const tovsearch::Result r = tovsearch::Minimize(
          [&](std::span<const double> x) {
            const double f = problem(x);
            ++calls;
            if (reached == 0 && f < kTarget) reached = calls;
            return f;
          },
          box, options);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("| %s | %d | %lld | %.3g | %s | %d | %.2f | %s |\n", problem.name, n,
                  options.max_evaluations, r.value,
                  reached > 0 ? std::to_string(reached).c_str() : "not reached", r.restarts,
                  seconds, r.message.c_str());
    }
  }
}

struct Counted {
  int n;
  long long made, limit;
  const Problem* sphere;
  static bool Evaluate(const double* x, double* value, void* context) {
    Counted& c = *static_cast<Counted*>(context);
    if (c.made >= c.limit) return false;
    ++c.made;
    *value = (*c.sphere)(std::span<const double>(x, static_cast<std::size_t>(c.n)));
    return true;
  }
};

// Each method's own work per evaluation on the shifted sphere and ellipsoid (objectives of a few
// ns per argument), from the box centre with steps of 1, at most the polish's own limit of
// 200 (n + 1) evaluations, and the value it reached.
void PolishCost(const std::vector<int>& sizes) {
  std::printf(
      "\n| method | problem | n | evaluations | microseconds per evaluation | f - f* |\n"
      "|---|---|---|---|---|---|\n");
  const struct {
    const char* name;
    tov_detail::LocalKind kind;
  } methods[] = {{"BOBYQA", tov_detail::LocalKind::kBobyqa},
                 {"Subplex", tov_detail::LocalKind::kSubplex},
                 {"coordinate", tov_detail::LocalKind::kCoordinate},
                 {"coordinate, then BOBYQA", tov_detail::LocalKind::kScreenedBobyqa}};
  for (const auto& m : methods) {
    for (const bool ellipsoid : {false, true}) {
      for (const int n : sizes) {
        const std::size_t size = static_cast<std::size_t>(n);
        std::vector<double> lower(size, kLower), upper(size, kUpper), x(size, 0.0), step(size, 1.0);
        const Problem problem(ellipsoid ? "ellipsoid" : "sphere", ellipsoid, size);
        Counted c{n, 0, 200LL * (n + 1), &problem};
        const auto start = std::chrono::steady_clock::now();
        tov_detail::LocalMinimize(m.kind, n, lower.data(), upper.data(), x.data(), step.data(),
                                  1e-12, Counted::Evaluate, &c);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("| %s | %s | %d | %lld | %.2f | %.2e |\n", m.name, problem.name, n, c.made,
                    1e6 * seconds / static_cast<double>(c.made), problem(x));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
  const char* sizes = "200,1000";
  const char* polishSizes = "10,50,100,200,1000";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--sizes") sizes = argv[i + 1];
    if (arg == "--polish-sizes") polishSizes = argv[i + 1];
  }
  if (Sizes(sizes).front() > 0) Defaults(Sizes(sizes));
  if (Sizes(polishSizes).front() > 0) PolishCost(Sizes(polishSizes));
  return 0;
}
