#include "tovsearch/minimize/resume.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/log/number_text.h"
#include "tovsearch/minimize/run_checkpoint.h"

namespace tov_detail {

namespace {

// A quoted name is cut to this many characters in a message.
constexpr std::size_t kQuoted = 100;

std::string Text(double value) { return ShortestText(value); }

std::string Quoted(const std::string& text) {
  return "'" + (text.size() > kQuoted ? text.substr(0, kQuoted) + "..." : text) + "'";
}

[[noreturn]] void Another(const std::string& file, const std::string& what) {
  throw std::invalid_argument("tovsearch::Minimize: resume_file '" + file + "' " + what);
}

// Each argument's kind as saved (none saved: every one real) against the resume's.
void CheckKinds(const RunState& run, const ArgumentKinds& kinds, const std::string& file) {
  std::vector<int> now;
  if (!kinds.plain()) {
    for (const ArgumentKind k : kinds.kinds()) now.push_back(static_cast<int>(k));
  }
  if (run.kinds == now) return;
  const std::size_t n = static_cast<std::size_t>(kinds.size());
  if (!run.kinds.empty() && run.kinds.size() != n) {
    Another(file, "holds " + std::to_string(run.kinds.size()) + " arguments, not " +
                      std::to_string(n) + ": another problem");
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto saved = static_cast<ArgumentKind>(run.kinds.empty() ? 0 : run.kinds[i]);
    const auto given = static_cast<ArgumentKind>(now.empty() ? 0 : now[i]);
    if (saved != given) {
      Another(file, "was saved with bounds[" + std::to_string(i) + "] of kind " + KindWord(saved) +
                        ", not " + KindWord(given) + ": another problem");
    }
  }
}

// With kinds the run's points are the caller's: inside the bounds, an integer's integral, a
// fixed argument at its value.
void CheckPoint(const std::vector<double>& x, std::span<const tovsearch::Bound> bounds,
                const std::string& file) {
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const tovsearch::Bound& b = bounds[i];
    if (!(x[i] >= b.lower && x[i] <= b.upper) || (b.integer && x[i] != std::floor(x[i]))) {
      Another(file, "holds a point with x[" + std::to_string(i) + "] = " + Text(x[i]) +
                        ", not of bounds[" + std::to_string(i) + "] = {" + Text(b.lower) + ", " +
                        Text(b.upper) + "}: another problem");
    }
  }
}

void CheckBox(const CTovSearcher& s, std::span<const tovsearch::Bound> bounds,
              const std::string& file) {
  if (s.m_args.size() != bounds.size()) {
    Another(file, "holds " + std::to_string(s.m_args.size()) + " arguments, not " +
                      std::to_string(bounds.size()) + ": another problem");
  }
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const CTovArg& a = *s.m_args[i];
    if (a.m_min != bounds[i].lower || a.m_max != bounds[i].upper) {
      Another(file, "was saved for bounds[" + std::to_string(i) + "] = {" + Text(a.m_min) + ", " +
                        Text(a.m_max) + "}, not {" + Text(bounds[i].lower) + ", " +
                        Text(bounds[i].upper) + "}: another problem");
    }
  }
}

// Every option that shapes the run, as the file and the resume have it.
void CheckOptions(const RunState& saved, const RunState& now, const std::string& file) {
  struct Field {
    const char* name;
    std::string saved, now;
  };
  const auto method = [](const RunState& r) { return r.subplex ? "subplex" : "bobyqa"; };
  const Field fields[] = {
      {"points", std::to_string(saved.points), std::to_string(now.points)},
      {"scenario", std::to_string(saved.scenario), std::to_string(now.scenario)},
      {"max_steps", std::to_string(saved.maxSteps), std::to_string(now.maxSteps)},
      {"max_evaluations", std::to_string(saved.maxEvaluations), std::to_string(now.maxEvaluations)},
      {"restarts", std::to_string(saved.restarts), std::to_string(now.restarts)},
      {"polish", saved.polish ? "true" : "false", now.polish ? "true" : "false"},
      {"polish_method", method(saved), method(now)},
      {"search_tolerance", Text(saved.tolerance), Text(now.tolerance)},
      {"decrease", Text(saved.decrease), Text(now.decrease)},
      {"increase", Text(saved.increase), Text(now.increase)},
  };
  for (const Field& f : fields) {
    if (f.saved != f.now) {
      Another(file, std::string("was saved with ") + f.name + " " + f.saved + ", not " + f.now +
                        ": another run");
    }
  }
}

}  // namespace

std::unique_ptr<SavedRun> LoadRun(const ArgumentKinds& kinds,
                                  std::span<const tovsearch::Bound> bounds,
                                  const tovsearch::Options& options) {
  const std::string& file = options.resume_file;
  auto saved = std::make_unique<SavedRun>();
  LoadState(saved->searcher, file, &saved->run);
  const RunState& run = saved->run;
  if (run.problem != options.problem_id) {
    Another(file, "was saved for the problem " + Quoted(run.problem) + ", not " +
                      Quoted(options.problem_id) + ": another problem");
  }
  CheckKinds(run, kinds, file);
  if (kinds.plain()) {
    CheckBox(saved->searcher, bounds, file);
  } else {
    CheckBox(saved->searcher, kinds.search_box(), file);
    if (run.hasBest) CheckPoint(run.bestX, bounds, file);
    if (run.hasKept) CheckPoint(run.keptX, bounds, file);
    for (const auto& row : run.cache) {
      CheckPoint(std::vector<double>(row.begin() + 1, row.end()), bounds, file);
    }
  }
  if (options.seed != 0 && options.seed != run.seed) {
    Another(file, "was saved with seed " + std::to_string(run.seed) + ", not " +
                      std::to_string(options.seed) +
                      ": another run (leave the seed at 0 to "
                      "take the saved one)");
  }
  CheckOptions(run, RunIdentity(options, run.seed), file);
  return saved;
}

void CheckBestPoint(const SavedRun& saved, const std::string& file,
                    const std::function<double(std::span<const double>)>& f) {
  const RunState& run = saved.run;
  if (!run.hasBest) return;
  const double value = f(std::span<const double>(run.bestX));
  // Exactly, as a resumed run reproduces its values; NaN equals nothing.
  if (!(value == run.bestValue)) {
    Another(file, "does not fit: the objective gives " + Text(value) +
                      " at the saved best point, the checkpoint says " + Text(run.bestValue) +
                      ": another problem?");
  }
}

}  // namespace tov_detail
