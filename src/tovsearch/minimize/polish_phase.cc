#include "tovsearch/minimize/polish_phase.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tovsearch/minimize/integer_polish.h"
#include "tovsearch/minimize/masked_polish.h"
#include "tovsearch/minimize/polish_scale.h"

namespace tov_detail {

namespace {

// The polish stops when its steps change the point by less than this, relative: far below the
// accuracy a search reaches, and cheap for BOBYQA once its model is good.
constexpr double kPolishTolerance = 1e-8;
// With a budget the polish goes finer: the budget, not the tolerance, bounds its cost, and on
// the BBOB functions 1e-8 of the point left many runs short of 1e-8 of the value (runs solved
// to 1e-8 in 2 to 20 arguments: 281 of 600 with 1e-8, 328 with this, docs/quality.md).
constexpr double kBudgetedPolishTolerance = 1e-12;
// Its first steps: a part of the search's last windows, which measure the basin it found (on
// the quality benchmark a tenth solved 86% of the runs, a quarter 82%, a half 77%).
constexpr double kPolishStepOfWindow = 0.1;
// BOBYQA's work per evaluation grows with the square of the arguments, Subplex's with the
// arguments (docs/large-problems.md): beyond this many the polish is a coordinate search,
// whose work per evaluation is constant.
constexpr int kMaxModelArguments = 100;
// Above this many, BOBYQA runs only where a coordinate search could not finish first
// (screened_bobyqa.h): from 20 arguments BOBYQA's own work per evaluation is 15 to 170 times
// the search's (docs/performance.md), and the coordinate search converges where the function
// is separable or rugged, running out only where a rotated or curved valley needs the model
// (docs/large-problems.md). Up to here BOBYQA alone, as the quality benchmark measured it.
constexpr int kMostArgumentsOfBareModel = 10;
// Evaluations one polish may make, per argument plus one, when no budget bounds it, in a
// problem of at most kMostArgumentsOfCappedPolish arguments, or when the run has strategy
// phases (PhasePlan::has_strategy). Otherwise, with a budget, only the budget and the tolerance end
// a polish: on rotated ill-conditioned functions BOBYQA needs far more than this to learn the
// valley, and a cut polish threw its model away (BBOB 3 to 20 arguments, docs/quality.md);
// where a strategy phase follows, it learns that valley itself, and an uncut polish spent the
// whole budget short of the minimum (different powers, 10 and 20 arguments). In 2 arguments
// restarts are cheap, and a polish that long is one stuck on a non-smooth ripple (the
// 2-argument Schaffer functions lost runs).
constexpr long long kPolishEvaluationsPerArgument = 200;
constexpr int kMostArgumentsOfCappedPolish = 2;
// In a run with strategy phases, from this many arguments on, the polish is L-BFGS on
// forward-difference gradients instead of BOBYQA: the strategy phases take the rugged and the
// non-smooth functions, and on smooth ones, ill-conditioned above all, the quasi-Newton steps
// get there in fewer evaluations (BBOB 2-20 at 100n: 0.345 of the targets with BOBYQA, 0.397
// with it, dual annealing's L-BFGS-B 0.374; the quality benchmark's median evaluations to
// success at 20,000 from 154 to 143 with the same runs solved, docs/quality.md). In 2
// arguments BOBYQA stays: there the quality benchmark's eggholder lost 2 runs of 5 with it.
constexpr int kLeastQuasiNewtonArguments = 3;

bool HasEvaluationBudget(const Budget& budget) { return budget.remaining() != LLONG_MAX; }

// The polish's bounds and first steps, one per coordinate, in x where `inX` says so.
struct PolishBox {
  std::vector<double> lower, upper, step;
};

PolishBox PolishCoordinates(const CTovSearcher& searcher, std::span<const double> lower,
                            std::span<const double> upper, std::span<const char> inX) {
  PolishBox box{{lower.begin(), lower.end()}, {upper.begin(), upper.end()}, {}};
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const CTovArg& arg = *searcher.m_args[i];
    if (inX.empty() || inX[i] == 0) {
      box.step.push_back(kPolishStepOfWindow * arg.m_width);
      continue;
    }
    // The last window mapped back to x: its span there, which is lopsided, sets the steps.
    box.lower[i] = std::exp(lower[i]);
    box.upper[i] = std::exp(upper[i]);
    const double from = std::max(arg.m_cur - 0.5 * arg.m_width, lower[i]);
    const double to = std::min(arg.m_cur + 0.5 * arg.m_width, upper[i]);
    box.step.push_back(kPolishStepOfWindow * (std::exp(to) - std::exp(from)));
  }
  return box;
}

// The integer arguments' polish (integer_polish.h) from the best point the real-valued polish
// left, else the search's, point by point through the budget; true when it converged.
bool PolishIntegers(const CTovSearcher& searcher, const ArgumentKinds& kinds, long long limit,
                    Budget& budget, PolishOutcome& out) {
  const int n = static_cast<int>(searcher.m_args.size());
  // The limit is the one polish's: what the real-valued searches left of it.
  InTurn p{&budget, n, limit, out.made, out.best};
  const double* from = out.best.has ? out.best.x.data() : searcher.m_center.m_args;
  std::vector<double> z(from, from + n);
  double value = out.best.has ? out.best.value : searcher.m_center.m_value;
  const bool converged = IntegerPolish(kinds, z.data(), value, InTurn::Evaluate, &p);
  out.best = p.best;
  return converged;
}

// With a choice of scale, the fitted quadratic's minimum (polish_scale.h), evaluated: where
// the function is such a quadratic in the chosen coordinates the polish has nothing left to do.
// Integer coordinates stay at the search's best point.
BestPoint TryFittedStart(const CTovSearcher& searcher, const ArgumentKinds& kinds,
                         std::span<const double> lower, std::span<const double> upper,
                         std::span<const char> inX, Budget& budget) {
  BestPoint out;
  if (inX.empty()) return out;
  std::vector<double> x = PolishFittedStart(searcher, inX, lower, upper);
  if (x.empty()) return out;
  const std::vector<char>& movable = kinds.movable();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (movable[i] == 0) x[i] = searcher.m_center.m_args[i];
  }
  double value = 0.0;
  if (budget.TryEvaluate(x.data(), &value)) out.Offer(value, x);
  return out;
}

}  // namespace

long long PolishLimit(int n, const Budget& budget, bool strategyPhases) {
  if (HasEvaluationBudget(budget) && n > kMostArgumentsOfCappedPolish && !strategyPhases) {
    return LLONG_MAX;
  }
  return kPolishEvaluationsPerArgument * (n + 1);
}

LocalKind PolishKind(tovsearch::PolishMethod method, int n, bool gradients) {
  if (n > kMaxModelArguments) return LocalKind::kCoordinate;
  if (method == tovsearch::PolishMethod::Subplex) return LocalKind::kSubplex;
  if (gradients && n >= kLeastQuasiNewtonArguments) return LocalKind::kQuasiNewton;
  return n > kMostArgumentsOfBareModel ? LocalKind::kScreenedBobyqa : LocalKind::kBobyqa;
}

std::vector<std::vector<double>> PolishStarts(const CTovSearcher& searcher, int lanes) {
  const int n = static_cast<int>(searcher.m_args.size());
  std::vector<std::vector<double>> starts;
  starts.emplace_back(searcher.m_center.m_args, searcher.m_center.m_args + n);
  const std::vector<CTovPoint*>& points = searcher.m_points;
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return points[a]->m_value < points[b]->m_value;  // NaN compares false: never first
  });
  for (std::size_t i : order) {
    if (static_cast<int>(starts.size()) >= lanes) break;
    const CTovPoint& p = *points[i];
    if (std::isnan(p.m_value) || p.m_count != n) continue;
    std::vector<double> x(p.m_args, p.m_args + n);
    if (x == starts.front()) continue;  // the best point again
    starts.push_back(std::move(x));
  }
  return starts;
}

PolishOutcome RunPolishPhase(const CTovSearcher& searcher, std::span<const double> lower,
                             std::span<const double> upper, const tovsearch::Options& options,
                             int lanes, bool strategyPhases, Budget& budget, Round& round) {
  const int n = static_cast<int>(lower.size());
  // Only the real-valued arguments move (the others are held where the search left them).
  const ArgumentKinds& kinds = budget.kinds();
  const std::vector<char> inX = PolishInUserScale(searcher, kinds);
  const PolishBox box = PolishCoordinates(searcher, lower, upper, inX);
  const LocalTask task{
      PolishKind(options.polish_method, MovableCount(kinds.movable(), n), strategyPhases),
      n,
      box.lower.data(),
      box.upper.data(),
      box.step.data(),
      HasEvaluationBudget(budget) ? kBudgetedPolishTolerance : kPolishTolerance,
      PolishLimit(n, budget, strategyPhases),
      kinds.plain() ? std::span<const char>() : kinds.movable(),
      inX};
  PolishOutcome out{{}, true, 0};
  if (kinds.any_movable()) {
    std::vector<std::vector<double>> starts = PolishStarts(searcher, lanes);
    if (starts.size() == 1) {
      const BestPoint fitted = TryFittedStart(searcher, kinds, lower, upper, inX, budget);
      if (fitted.has && fitted.value < searcher.m_center.m_value) starts.front() = fitted.x;
      out = PolishInTurn(task, std::move(starts.front()), budget, round);
      if (fitted.has) {
        out.best.Offer(fitted.value, fitted.x);
        ++out.made;
      }
    } else {
      out = PolishInLanes(task, starts, round, HandOffFor(round.RoundNs()));
    }
  }
  if (kinds.any_integer() && !PolishIntegers(searcher, kinds, task.limit, budget, out)) {
    out.converged = false;
  }
  return out;
}

PolishOutcome PolishFromPoints(std::span<const std::vector<double>> starts,
                               std::span<const double> step, std::span<const double> lower,
                               std::span<const double> upper, LocalKind kind, long long limit,
                               Budget& budget, Round& round) {
  const int n = static_cast<int>(lower.size());
  const LocalTask task{kind,
                       n,
                       lower.data(),
                       upper.data(),
                       step.data(),
                       HasEvaluationBudget(budget) ? kBudgetedPolishTolerance : kPolishTolerance,
                       limit,
                       {},
                       {}};
  if (starts.size() == 1) return PolishInTurn(task, starts.front(), budget, round);
  return PolishInLanes(task, starts, round, HandOffFor(round.RoundNs()));
}

}  // namespace tov_detail
