#include "bench/quality/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "bench/quality/run_tracker.h"

namespace tov_quality {

namespace {

// A run whose best value lies this far below the known minimum shows a wrong minimum.
constexpr double kBelowMinimum = 1e-6;

double Median(std::vector<double> v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Count(double value) {
  return std::isnan(value) ? std::string("–") : Format("%.0f", value);
}

std::string Percent(int solved, int runs) {
  if (runs == 0) return "–";
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%% (%d/%d)", 100.0 * solved / runs, solved, runs);
  return text;
}

// The runs of one method on one function at one budget.
using RunIndex =
    std::map<std::tuple<long long, std::size_t, std::size_t>, std::vector<const RunResult*>>;

RunIndex Index(const ReportInput& input) {
  RunIndex index;
  for (const RunResult& r : input.runs) index[{r.budget, r.function, r.method}].push_back(&r);
  return index;
}

std::vector<std::size_t> InGroup(const ReportInput& input, Group group) {
  std::vector<std::size_t> out;
  for (std::size_t f : input.functions) {
    if (Functions()[f].group == group) out.push_back(f);
  }
  return out;
}

void SummaryMain(std::FILE* out, const ReportInput& input, const RunIndex& index, long long budget,
                 const std::vector<std::size_t>& functions) {
  std::fprintf(out,
               "| method | runs solved | smooth | ill-conditioned | multimodal | functions solved "
               "(any seed) | median evaluations to success | median evaluations made |\n"
               "|---|---|---|---|---|---|---|---|\n");
  for (std::size_t m : input.methods) {
    int solved = 0, runs = 0, functionsSolved = 0;
    int kindSolved[3] = {0, 0, 0}, kindRuns[3] = {0, 0, 0};
    std::vector<double> to, made;
    for (std::size_t f : functions) {
      const int kind = static_cast<int>(Functions()[f].kind);
      bool any = false;
      const auto it = index.find({budget, f, m});
      if (it == index.end()) continue;
      for (const RunResult* r : it->second) {
        ++runs;
        ++kindRuns[kind];
        made.push_back(static_cast<double>(r->evaluations));
        if (r->solved_at > 0) {
          ++solved;
          ++kindSolved[kind];
          to.push_back(static_cast<double>(r->solved_at));
          any = true;
        }
      }
      if (any) ++functionsSolved;
    }
    std::fprintf(
        out, "| %s | %s | %s | %s | %s | %d/%zu | %s | %s |\n", AllMethods()[m].key.c_str(),
        Percent(solved, runs).c_str(), Percent(kindSolved[0], kindRuns[0]).c_str(),
        Percent(kindSolved[1], kindRuns[1]).c_str(), Percent(kindSolved[2], kindRuns[2]).c_str(),
        functionsSolved, functions.size(), Count(Median(to)).c_str(), Count(Median(made)).c_str());
  }
  std::fprintf(out, "\n");
}

void SummaryCentre(std::FILE* out, const ReportInput& input, const RunIndex& index,
                   long long budget, const std::vector<std::size_t>& functions) {
  std::fprintf(out, "| method | runs solved | median evaluations to success |\n|---|---|---|\n");
  for (std::size_t m : input.methods) {
    int solved = 0, runs = 0;
    std::vector<double> to;
    for (std::size_t f : functions) {
      const auto it = index.find({budget, f, m});
      if (it == index.end()) continue;
      for (const RunResult* r : it->second) {
        ++runs;
        if (r->solved_at > 0) {
          ++solved;
          to.push_back(static_cast<double>(r->solved_at));
        }
      }
    }
    std::fprintf(out, "| %s | %s | %s |\n", AllMethods()[m].key.c_str(),
                 Percent(solved, runs).c_str(), Count(Median(to)).c_str());
  }
  std::fprintf(out, "\n");
}

// "k/5 · median evaluations to success", or "0/5 (gap g)" with the median best gap.
std::string Cell(const std::vector<const RunResult*>& runs) {
  const TestFunction& f = Functions()[runs.front()->function];
  std::vector<double> to, gaps;
  for (const RunResult* r : runs) {
    if (r->solved_at > 0) to.push_back(static_cast<double>(r->solved_at));
    gaps.push_back(r->best - f.fmin);
  }
  char text[96];
  if (to.empty()) {
    std::snprintf(text, sizeof text, "0/%zu (gap %.1e)", runs.size(), Median(gaps));
  } else {
    std::snprintf(text, sizeof text, "%zu/%zu · %s", to.size(), runs.size(),
                  Count(Median(to)).c_str());
  }
  return text;
}

void PerFunction(std::FILE* out, const ReportInput& input, const RunIndex& index, long long budget,
                 const std::vector<std::size_t>& functions) {
  std::fprintf(out, "| function | class | n |");
  for (std::size_t m : input.methods) std::fprintf(out, " %s |", AllMethods()[m].key.c_str());
  std::fprintf(out, "\n|---|---|---|");
  for (std::size_t i = 0; i < input.methods.size(); ++i) std::fprintf(out, "---|");
  std::fprintf(out, "\n");
  for (std::size_t f : functions) {
    const TestFunction& fn = Functions()[f];
    std::fprintf(out, "| %s | %s | %d |", fn.name.c_str(), KindName(fn.kind), fn.dim);
    for (std::size_t m : input.methods) {
      const auto it = index.find({budget, f, m});
      std::fprintf(out, " %s |", it == index.end() ? "–" : Cell(it->second).c_str());
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\n");
}

void Ends(std::FILE* out, const ReportInput& input, const RunIndex& index, long long budget) {
  std::map<std::size_t, std::map<std::string, int>> ends;
  for (const RunResult& r : input.runs) {
    if (r.budget == budget) ++ends[r.method][r.end];
  }
  std::fprintf(out,
               "| method | runs ended by | functions with one result for every seed |\n"
               "|---|---|---|\n");
  for (std::size_t m : input.methods) {
    std::string list;
    for (const auto& [end, count] : ends[m]) {
      if (!list.empty()) list += ", ";
      list += end + " " + std::to_string(count);
    }
    // Seeds that change nothing: the method is deterministic on that function.
    int same = 0;
    for (std::size_t f : input.functions) {
      const auto it = index.find({budget, f, m});
      if (it == index.end()) continue;
      const RunResult& first = *it->second.front();
      same += std::all_of(it->second.begin(), it->second.end(), [&](const RunResult* r) {
        return r->best == first.best && r->solved_at == first.solved_at &&
               r->evaluations == first.evaluations;
      });
    }
    std::fprintf(out, "| %s | %s | %d/%zu |\n", AllMethods()[m].key.c_str(), list.c_str(), same,
                 input.functions.size());
  }
  std::fprintf(out, "\n");
}

void Checks(std::FILE* out, const ReportInput& input) {
  std::map<std::size_t, long long> overshoot;
  int below = 0;
  for (const RunResult& r : input.runs) {
    overshoot[r.method] += r.overshoot;
    const TestFunction& f = Functions()[r.function];
    if (r.best < f.fmin - kBelowMinimum) {
      ++below;
      std::fprintf(out, "- %s, %s, seed %u, budget %lld: best %.17g lies below the known minimum\n",
                   f.name.c_str(), AllMethods()[r.method].key.c_str(), r.seed, r.budget, r.best);
    }
  }
  if (below == 0) std::fprintf(out, "- No run found a value below a known minimum.\n");
  bool any = false;
  for (const auto& [m, count] : overshoot) {
    if (count == 0) continue;
    any = true;
    std::fprintf(out,
                 "- %s evaluated %lld times past the budget in all (not counted, no effect on the "
                 "results).\n",
                 AllMethods()[m].key.c_str(), count);
  }
  if (!any) std::fprintf(out, "- No method evaluated past its budget.\n");
}

std::string Number(double v) { return Format("%.10g", v); }

// One argument's range, "[lower, upper]".
std::string Range(double lower, double upper) {
  char text[64];
  std::snprintf(text, sizeof text, "[%.6g, %.6g]", lower, upper);
  return text;
}

std::string BoxText(const TestFunction& f) {
  const bool cube =
      std::all_of(f.lower.begin(), f.lower.end(), [&](double v) { return v == f.lower[0]; }) &&
      std::all_of(f.upper.begin(), f.upper.end(), [&](double v) { return v == f.upper[0]; });
  if (cube) return Range(f.lower[0], f.upper[0]).append("^").append(std::to_string(f.dim));
  std::string text;
  for (int i = 0; i < f.dim; ++i) {
    if (i > 0) text.append(" × ");
    text.append(Range(f.lower[i], f.upper[i]));
  }
  return text;
}

std::string PointText(const std::vector<double>& x) {
  if (std::all_of(x.begin(), x.end(), [&](double v) { return v == x[0]; })) {
    return Format("%.8g", x[0]) + " (every coordinate)";
  }
  std::string text = "(";
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i > 0) text += ", ";
    text += Format("%.8g", x[i]);
  }
  return text + ")";
}

}  // namespace

void WriteReport(std::FILE* out, const ReportInput& input) {
  const RunIndex index = Index(input);
  const std::vector<std::size_t> main = InGroup(input, Group::kMain);
  const std::vector<std::size_t> centre = InGroup(input, Group::kCentre);
  std::fprintf(out, "# Solution quality\n\n");
  std::fprintf(out, "`%s`\n\n", input.command.c_str());
  std::fprintf(out,
               "%zu functions (%zu in the main group, %zu with the minimiser at the box centre), "
               "seeds 1 to %d, success: best value within %g of the known minimum. %d threads, "
               "%.0f s for all runs.\n\n",
               input.functions.size(), main.size(), centre.size(), input.seeds,
               RunTracker::kSuccess, input.threads, input.seconds);
  std::fprintf(out, "| method | what |\n|---|---|\n");
  for (std::size_t m : input.methods) {
    std::fprintf(out, "| %s | %s |\n", AllMethods()[m].key.c_str(), AllMethods()[m].label.c_str());
  }
  std::fprintf(out, "\n");
  for (long long budget : input.budgets) {
    if (budget > 0) {
      std::fprintf(out, "## Budget %lld evaluations\n\n", budget);
    } else {
      std::fprintf(out, "## No budget (each method until it ends by itself; a cap of %lld)\n\n",
                   RunTracker::kNoBudgetCap);
    }
    std::fprintf(out, "### Summary, main group (%zu functions)\n\n", main.size());
    SummaryMain(out, input, index, budget, main);
    std::fprintf(out, "### Summary, centre group (%zu functions)\n\n", centre.size());
    SummaryCentre(out, input, index, budget, centre);
    std::fprintf(out,
                 "### Per function, main group\n\nCells: runs solved of %d · median evaluations "
                 "to success over the solved runs;\n0/%d (gap g): none solved, median best value "
                 "minus the known minimum.\n\n",
                 input.seeds, input.seeds);
    PerFunction(out, input, index, budget, main);
    std::fprintf(out, "### Per function, centre group\n\n");
    PerFunction(out, input, index, budget, centre);
    std::fprintf(out, "### How the runs ended\n\n");
    Ends(out, input, index, budget);
  }
  std::fprintf(out, "## Checks\n\n");
  Checks(out, input);
}

bool WriteCurve(const std::string& path, const ReportInput& input, long long budget) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const std::vector<long long> checkpoints = RunTracker::Checkpoints(RunTracker::Tracked(budget));
  std::vector<std::vector<std::vector<double>>> gaps(
      input.methods.size(), std::vector<std::vector<double>>(checkpoints.size()));
  for (const RunResult& r : input.runs) {
    if (r.budget != budget || Functions()[r.function].group != Group::kMain) continue;
    const auto column = std::find(input.methods.begin(), input.methods.end(), r.method);
    if (column == input.methods.end()) continue;
    const std::size_t c = static_cast<std::size_t>(column - input.methods.begin());
    for (std::size_t k = 0; k < checkpoints.size(); ++k) gaps[c][k].push_back(r.gaps[k]);
  }
  std::fprintf(file, "evaluations");
  for (std::size_t m : input.methods) std::fprintf(file, ",%s", AllMethods()[m].key.c_str());
  std::fprintf(file, "\n");
  for (std::size_t k = 0; k < checkpoints.size(); ++k) {
    std::fprintf(file, "%lld", checkpoints[k]);
    for (std::size_t c = 0; c < input.methods.size(); ++c) {
      std::fprintf(file, ",%.6g", Median(gaps[c][k]));
    }
    std::fprintf(file, "\n");
  }
  const bool ok = std::ferror(file) == 0;
  return std::fclose(file) == 0 && ok;
}

void WriteFunctionTable(std::FILE* out) {
  std::fprintf(out,
               "| function | class | n | box | known minimum | a minimiser | source | note |\n"
               "|---|---|---|---|---|---|---|---|\n");
  Group group = Group::kMain;
  for (const TestFunction& f : Functions()) {
    if (f.group != group) {
      group = f.group;
      std::fprintf(out, "| **centre group** | | | | | | | |\n");
    }
    std::fprintf(out, "| %s | %s | %d | %s | %s | %s | %s | %s |\n", f.name.c_str(),
                 KindName(f.kind), f.dim, BoxText(f).c_str(), Number(f.fmin).c_str(),
                 PointText(f.xmin).c_str(), f.source.c_str(), f.note.c_str());
  }
}

}  // namespace tov_quality
