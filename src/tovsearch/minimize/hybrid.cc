#include "tovsearch/minimize/hybrid.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "tovsearch/checkpoint/checkpoint_access.h"
#include "tovsearch/minimize/restarts.h"
#include "tovsearch/minimize/stop_rule.h"
#include "tovsearch/polish/local_method.h"
#include "tovsearch/tovsearch.h"

namespace tov_detail {

namespace {

using tovsearch::Options;

// The polish stops when its steps change the point by less than this, relative: far below the
// accuracy a search reaches, and cheap for BOBYQA once its model is good.
constexpr double kPolishTolerance = 1e-8;
// Its first steps: a part of the search's last windows, which measure the basin it found (on
// the quality benchmark a tenth solved 86% of the runs, a quarter 82%, a half 77%).
constexpr double kPolishStepOfWindow = 0.1;
// BOBYQA's work and memory grow with the square of the arguments: beyond this many the
// search goes on alone.
constexpr int kMaxPolishArguments = 100;
// Evaluations one polish may make, per argument plus one, when no budget bounds it.
constexpr long long kPolishEvaluationsPerArgument = 200;

// A number in its shortest exact form.
std::string Word(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// "hybrid-NAME HAS VALUE X1 ... XN": a point of the hybrid's own, or HAS 0.
// Built by appending: `" " + Word(v)` sets off a false -Wrestrict of g++ 12 at -O3.
std::string PointLine(const char* name, bool has, double value, const std::vector<double>& x) {
  std::string line = "hybrid-";
  line += name;
  line += has ? " 1 " : " 0 ";
  line += Word(has ? value : 0);
  if (has) {
    for (const double v : x) {
      line += ' ';
      line += Word(v);
    }
  }
  return line;
}

// What the hybrid adds to a searcher's checkpoint.
struct HybridState {
  int phase = 0;
  int stepsBefore = 0;
  long long evaluations = 0;
  int ruleSeen = 0;
  double ruleHistory[StallRule::kHistory] = {};
  bool hasBest = false;
  double bestValue = 0.0;
  std::vector<double> bestX;
  bool hasKept = false;
  double keptValue = 0.0;
  std::vector<double> keptX;
};

std::vector<std::string> HybridLines(const HybridState& h) {
  std::string first = "hybrid " + std::to_string(h.phase) + " " + std::to_string(h.stepsBefore) +
                      " " + std::to_string(h.evaluations) + " " + std::to_string(h.ruleSeen);
  for (const double v : h.ruleHistory) {
    first += ' ';
    first += Word(v);
  }
  return {first, PointLine("best", h.hasBest, h.bestValue, h.bestX),
          PointLine("kept", h.hasKept, h.keptValue, h.keptX)};
}

[[noreturn]] void BadResume(const std::string& file, const std::string& what) {
  throw std::runtime_error("checkpoint '" + file + "': " + what);
}

std::vector<double> Numbers(const std::string& line, const std::string& file) {
  std::vector<double> out;
  std::size_t at = line.find(' ');
  while (at != std::string::npos) {
    const std::size_t next = line.find(' ', at + 1);
    const std::string word =
        line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    double v = 0.0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (error != std::errc() || end != word.data() + word.size()) {
      BadResume(file, "the hybrid's line '" + line.substr(0, 40) + "' holds '" + word + "'");
    }
    out.push_back(v);
    at = next;
  }
  return out;
}

HybridState ParseHybrid(const std::vector<std::string>& lines, int n, const std::string& file) {
  if (lines.size() != 3 || lines[0].rfind("hybrid ", 0) != 0 ||
      lines[1].rfind("hybrid-best ", 0) != 0 || lines[2].rfind("hybrid-kept ", 0) != 0) {
    BadResume(file, "not a checkpoint of Minimize (its hybrid lines are missing)");
  }
  HybridState h;
  const std::vector<double> head = Numbers(lines[0], file);
  if (head.size() != 4 + StallRule::kHistory || head[0] < 0 || head[1] < 0 || head[2] < 0) {
    BadResume(file, "the hybrid's line is malformed");
  }
  h.phase = static_cast<int>(head[0]);
  h.stepsBefore = static_cast<int>(head[1]);
  h.evaluations = static_cast<long long>(head[2]);
  h.ruleSeen = static_cast<int>(head[3]);
  for (int i = 0; i < StallRule::kHistory; ++i) h.ruleHistory[i] = head[4 + i];
  for (int k = 1; k <= 2; ++k) {
    const std::vector<double> p = Numbers(lines[static_cast<unsigned>(k)], file);
    if (p.size() < 2 || (p[0] != 0 && p[0] != 1) ||
        p.size() != (p[0] == 1 ? 2 + static_cast<std::size_t>(n) : 2)) {
      BadResume(file, "the hybrid's best point is malformed");
    }
    (k == 1 ? h.hasBest : h.hasKept) = p[0] == 1;
    (k == 1 ? h.bestValue : h.keptValue) = p[1];
    (k == 1 ? h.bestX : h.keptX).assign(p.begin() + 2, p.end());
  }
  return h;
}

// After every step of a search phase the searcher posts to the record's queue; this hook, on the
// run's thread, takes the posts, calls the caller's progress function, and ends the phase when
// the stall rule says so, by lowering the step limit to the steps made: the run's loop tests
// that limit before its next step, so no evaluation is wasted.
struct PhaseHook {
  CTovMessageQueue* queue;
  Budget* budget;
  CTovSearcher* searcher;
  const Options* options;
  StallRule* rule;
  int stepsBefore;
  bool stalled;
  int phase;
  HybridOutcome* out;
  std::chrono::steady_clock::time_point lastSave;

  // The run's state at this step boundary, when a checkpoint is due.
  void Checkpoint() {
    const Options& o = *options;
    if (o.checkpoint_file.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (o.checkpoint_every_seconds > 0 &&
        std::chrono::duration<double>(now - lastSave).count() < o.checkpoint_every_seconds) {
      return;
    }
    lastSave = now;
    HybridState h;
    h.phase = phase;
    h.stepsBefore = stepsBefore;
    h.evaluations = budget->evaluations();
    h.ruleSeen = rule->seen();
    for (int i = 0; i < StallRule::kHistory; ++i) h.ruleHistory[i] = rule->history()[i];
    h.hasBest = budget->has_best();
    h.bestValue = budget->best_value();
    h.bestX = budget->best_x();
    h.hasKept = !out->x.empty();
    h.keptValue = out->value;
    h.keptX = out->x;
    SaveState(*searcher, o.checkpoint_file, HybridLines(h));
  }

  static void OnPost(void* context) {
    PhaseHook& hook = *static_cast<PhaseHook*>(context);
    TovMessage message{};
    while (hook.queue->Get(&message, 0) == 1) {
      if (message.message != WM_SEARCH_NOTIFY || message.wParam != NOTIFY_STEP) continue;
      CTovSearcher& s = *hook.searcher;
      Budget& budget = *hook.budget;
      if (hook.options->progress) {
        const tovsearch::Progress p{
            hook.stepsBefore + s.m_steps, budget.evaluations(),
            budget.has_best() ? budget.best_value() : std::numeric_limits<double>::quiet_NaN(),
            std::span<const double>(budget.best_x())};
        try {
          if (!hook.options->progress(p)) budget.Stop(Budget::Reason::kStopped);
        } catch (...) {
          budget.Fail(std::current_exception());
        }
      }
      if (hook.rule->Stalled(s.m_minFun)) {
        hook.stalled = true;
        s.m_maxSteps = s.m_steps;
      }
      try {
        hook.Checkpoint();
      } catch (...) {
        budget.Fail(std::current_exception());  // a checkpoint that cannot be written ends it
      }
    }
  }
};

struct Polish {
  Budget* budget = nullptr;
  int n = 0;
  BestPoint best;

  long long limit = 0;  // evaluations this polish may make
  long long made = 0;

  static bool Evaluate(const double* x, double* value, void* context) {
    Polish& p = *static_cast<Polish*>(context);
    if (p.made >= p.limit || !p.budget->TryEvaluate(x, value)) return false;
    ++p.made;
    p.best.Offer(*value, std::span<const double>(x, static_cast<unsigned>(p.n)));
    return true;
  }
};

// The kept point: the best the phases ended on, by the one best-point rule. A search's centre
// may lie a rounding outside the box; f saw it moved onto the box, and so does the caller.
void Offer(HybridOutcome& out, const Budget& budget, const double* x, int n, double value) {
  std::vector<double> room;
  const double* at = budget.InBox(x, room);
  const std::span<const double> point(at, static_cast<unsigned>(n));
  if (!Beats(value, point, !out.x.empty(), out.value, out.x)) return;
  out.x.assign(point.begin(), point.end());
  out.value = value;
}

}  // namespace

HybridOutcome RunHybrid(std::span<const tovsearch::Bound> bounds, const Options& options,
                        unsigned seed, Budget& budget) {
  const int n = static_cast<int>(bounds.size());
  std::vector<double> lower(static_cast<unsigned>(n));
  std::vector<double> upper(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    lower[static_cast<unsigned>(i)] = bounds[static_cast<unsigned>(i)].lower;
    upper[static_cast<unsigned>(i)] = bounds[static_cast<unsigned>(i)].upper;
  }
  const int restartsAllowed = RestartsAllowed(options.restarts, options.max_evaluations);
  HybridOutcome out;

  // A saved run: its searcher, and where the hybrid stood.
  int firstPhase = 0;
  bool resuming = false;
  CTovSearcher loaded;
  HybridState saved;
  if (!options.resume_file.empty()) {
    std::vector<std::string> lines;
    LoadState(loaded, options.resume_file, &lines);
    if (static_cast<int>(loaded.m_args.size()) != n) {
      throw std::invalid_argument("resume_file '" + options.resume_file + "' holds " +
                                  std::to_string(loaded.m_args.size()) + " arguments, not " +
                                  std::to_string(n));
    }
    for (int i = 0; i < n; ++i) {
      const CTovArg& a = *loaded.m_args[static_cast<unsigned>(i)];
      if (a.m_min != lower[static_cast<unsigned>(i)] ||
          a.m_max != upper[static_cast<unsigned>(i)]) {
        throw std::invalid_argument("resume_file '" + options.resume_file + "': argument " +
                                    std::to_string(i) + " has other bounds");
      }
    }
    saved = ParseHybrid(lines, n, options.resume_file);
    firstPhase = saved.phase;
    resuming = true;
    out.steps = saved.stepsBefore;
    if (saved.hasKept) {
      out.x = saved.keptX;
      out.value = saved.keptValue;
    }
    budget.Restore(saved.evaluations, saved.hasBest, saved.bestValue, saved.bestX);
  }

  for (int phase = firstPhase;; ++phase) {
    const bool resumed = resuming && phase == firstPhase;
    CTovSearcher searcher;
    if (resumed) {
      searcher = loaded;  // a copy keeps the mark that its next Find continues the saved run
    } else {
      for (int i = 0; i < n; ++i) {
        if (searcher.AddArg(lower[static_cast<unsigned>(i)], upper[static_cast<unsigned>(i)]) ==
            0) {
          throw std::bad_alloc();
        }
      }
    }
    if (budget.batched()) {
      searcher.m_batchFun = Budget::CallBatch;
    } else {
      searcher.m_funCtx = Budget::Call;
    }
    searcher.m_context = &budget;
    searcher.m_threads = options.threads;
    searcher.m_yieldMs = 0;
    if (!resumed) {  // a saved searcher keeps its own run parameters and evaluation limit
      searcher.m_seed = PhaseSeed(seed, phase);
      searcher.m_scenario = options.scenario;
      searcher.m_maxPoints = PhasePoints(options.points, phase);
      searcher.m_maxSteps = options.max_steps;
      searcher.m_decrease = options.decrease;
      searcher.m_increase = options.increase;
      const long long left = budget.remaining();
      if (left != LLONG_MAX) {
        searcher.m_maxCalls = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
      }
    }
    if (!options.trace_file.empty()) {
      searcher.m_log = 1;
      searcher.m_logName = options.trace_file.c_str();
    }

    CTovMessageQueue queue(16);
    StallRule rule(options.search_tolerance);
    if (resumed) {
      rule.Restore(saved.ruleSeen, saved.ruleHistory);
    }
    PhaseHook hook{&queue,    &budget, &searcher, &options, &rule,
                   out.steps, false,   phase,     &out,     std::chrono::steady_clock::now()};
    _ThreadInfo info{};
    info.hWnd = &queue;
    // A phase saved after its stall rule fired ends at once, as it did.
    if (resumed && searcher.m_maxSteps < options.max_steps) hook.stalled = true;
    queue.SetNotify(PhaseHook::OnPost, &hook);
    searcher.Find(&info);
    queue.SetNotify(nullptr, nullptr);

    out.steps += searcher.m_steps;
    out.restarts = phase;
    if (out.traceError == 0) out.traceError = searcher.m_traceError;
    out.converged = hook.stalled || info.state == STATE_CONVERGED;
    out.convergedBy = hook.stalled ? Convergence::kStalled : Convergence::kWindows;
    out.stepLimit = !out.converged && searcher.m_steps >= options.max_steps;
    const CTovPoint& centre = searcher.m_center;
    const bool hasCentre = centre.m_count == n && !std::isnan(centre.m_value);
    if (hasCentre) Offer(out, budget, centre.m_args, n, centre.m_value);
    if (budget.reason() != Budget::Reason::kNone || budget.remaining() == 0) break;

    if (options.polish && hasCentre && n <= kMaxPolishArguments) {
      std::vector<double> x(centre.m_args, centre.m_args + n);
      std::vector<double> step(static_cast<unsigned>(n));
      for (int i = 0; i < n; ++i) {
        const CTovArg& arg = *searcher.m_args[static_cast<unsigned>(i)];
        step[static_cast<unsigned>(i)] = kPolishStepOfWindow * arg.m_width;
      }
      Polish polish;
      polish.budget = &budget;
      polish.n = n;
      polish.limit = kPolishEvaluationsPerArgument * (n + 1);
      const LocalKind kind = options.polish_method == tovsearch::PolishMethod::Subplex
                                 ? LocalKind::kSubplex
                                 : LocalKind::kBobyqa;
      const LocalOutcome local =
          LocalMinimize(kind, n, lower.data(), upper.data(), x.data(), step.data(),
                        kPolishTolerance, Polish::Evaluate, &polish);
      if (polish.best.has) Offer(out, budget, polish.best.x.data(), n, polish.best.value);
      out.converged = local.converged;
      out.convergedBy = local.converged ? Convergence::kPolish : Convergence::kPolishLimit;
      out.stepLimit = false;
      if (budget.reason() != Budget::Reason::kNone || budget.remaining() == 0) break;
    }
    if (phase >= restartsAllowed) break;
  }
  return out;
}

}  // namespace tov_detail
