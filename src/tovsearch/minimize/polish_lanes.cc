#include "tovsearch/minimize/polish_lanes.h"

#include <algorithm>
#include <memory>

#include "tovsearch/evaluate/fiber_lane.h"
#include "tovsearch/minimize/masked_polish.h"

namespace tov_detail {

namespace {

// How many of `count` points a search that has made `made` evaluations may still make: the
// first ones, so that a batch its limit cuts ends where the points one by one would have.
std::size_t WithinLimit(std::size_t count, long long limit, long long made) {
  if (made >= limit) return 0;
  return static_cast<std::size_t>(std::min(limit - made, static_cast<long long>(count)));
}

}  // namespace

bool InTurn::Evaluate(const double* x, double* value, void* context) {
  InTurn& p = *static_cast<InTurn*>(context);
  if (p.made >= p.limit || !p.budget->TryEvaluate(x, value)) return false;
  ++p.made;
  p.best.Offer(*value, std::span<const double>(x, static_cast<unsigned>(p.n)));
  return true;
}

std::size_t InTurn::EvaluateBatch(const double* const* points, std::size_t count, double* values,
                                  void* context) {
  InTurn& p = *static_cast<InTurn*>(context);
  const std::size_t allowed = WithinLimit(count, p.limit, p.made);
  const std::size_t made = p.round->Evaluate(std::span<const double* const>(points, allowed),
                                             std::span<double>(values, allowed));
  for (std::size_t i = 0; i < made; ++i) {
    ++p.made;
    p.best.Offer(values[i], std::span<const double>(points[i], static_cast<unsigned>(p.n)));
  }
  return made;
}

namespace {

// The task's local method from x, over the coordinates it may move.
LocalOutcome Search(const LocalTask& t, double* x, LocalEvaluate evaluate,
                    LocalEvaluateBatch evaluateBatch, void* context) {
  if (t.movable.empty()) {
    return LocalMinimize(t.kind, t.n, t.lower, t.upper, x, t.step, t.tolerance, evaluate, context,
                         evaluateBatch);
  }
  return LocalMinimizeMasked(t.kind, t.n, t.lower, t.upper, x, t.step, t.tolerance, evaluate,
                             context, evaluateBatch, t.movable, t.inX);
}

// One search on its lane, a fiber on the driver's thread: each evaluation switches back to the
// driver, which resumes the search once the round has its values. The searches share the
// driver thread's thread_locals, which leaves their paths as they were on threads of their
// own: no local method draws random numbers (NLopt's one thread-local is its generator), and
// the budget's scratch space (budget.cc) is touched by the driver only.
struct LaneSearch {
  const LocalTask* task;
  std::vector<double> x;
  long long made = 0;
  LocalOutcome outcome{false, 0};
  FiberLane* lane = nullptr;  // set by the body before its first evaluation
  std::unique_ptr<FiberLane> owner;
  std::vector<double> flat;  // a batch's points, one after another, as the lane hands them over

  static bool Evaluate(const double* x, double* value, void* context) {
    LaneSearch& s = *static_cast<LaneSearch*>(context);
    if (s.made >= s.task->limit) return false;
    const std::span<const double> point(x, static_cast<unsigned>(s.task->n));
    if (!s.lane->Evaluate(point, std::span<double>(value, 1))) return false;
    ++s.made;
    return true;
  }

  static std::size_t EvaluateBatch(const double* const* points, std::size_t count, double* values,
                                   void* context) {
    LaneSearch& s = *static_cast<LaneSearch*>(context);
    const auto n = static_cast<std::size_t>(s.task->n);
    const std::size_t allowed = WithinLimit(count, s.task->limit, s.made);
    if (allowed == 0) return 0;
    s.flat.resize(allowed * n);
    for (std::size_t i = 0; i < allowed; ++i) {
      std::copy(points[i], points[i] + n, s.flat.begin() + static_cast<std::ptrdiff_t>(i * n));
    }
    if (!s.lane->Evaluate(s.flat, std::span<double>(values, allowed))) return 0;
    s.made += static_cast<long long>(allowed);
    return allowed;
  }

  void Run(FiberLane& self) {
    lane = &self;
    outcome = Search(*task, x.data(), LaneSearch::Evaluate, LaneSearch::EvaluateBatch, this);
  }
};

// A running search as the driver sees it: its open request and how many of its points have
// their values.
struct Asking {
  LaneSearch* search;
  const FiberLane::Request* request = nullptr;
  std::size_t answered = 0;

  std::size_t Left() const { return request->values.size() - answered; }
};

// Takes the next request of every search whose last one is answered; drops the searches that
// have ended, keeping the others in lane order.
void TakeRequests(std::vector<Asking>& running) {
  std::erase_if(running, [](Asking& a) {
    if (a.request != nullptr) return false;
    a.request = a.search->owner->Next();
    a.answered = 0;
    return a.request == nullptr;
  });
}

// The next `turns` points of every search, a turn at a time: one point of each search per turn,
// in lane order.
void Gather(const std::vector<Asking>& running, std::size_t turns, std::size_t n,
            std::vector<const double*>& points) {
  points.clear();
  for (std::size_t t = 0; t < turns; ++t) {
    for (const Asking& a : running) {
      points.push_back(a.request->points.data() + (a.answered + t) * n);
    }
  }
}

// Cancels every lane and runs each body to its end.
void CancelAll(std::vector<LaneSearch>& searches) {
  for (LaneSearch& s : searches) s.owner->Cancel();
  for (LaneSearch& s : searches) {
    while (s.owner->Next() != nullptr) {
    }
  }
}

}  // namespace

PolishOutcome PolishInTurn(const LocalTask& task, std::vector<double> start, Budget& budget,
                           Round& round) {
  InTurn p{&budget, task.n, task.limit, 0, {}, &round};
  const LocalOutcome local =
      Search(task, start.data(), InTurn::Evaluate, InTurn::EvaluateBatch, &p);
  return {p.best, local.converged, p.made};
}

PolishOutcome PolishInLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                            Round& round) {
  std::vector<LaneSearch> searches(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    searches[i].task = &task;
    searches[i].x = starts[i];
  }
  // Once every search is in place: the vector does not move them again. Each starts at its
  // first Next.
  for (LaneSearch& s : searches) {
    s.owner = std::make_unique<FiberLane>([&s](FiberLane& self) { s.Run(self); });
  }
  const auto n = static_cast<std::size_t>(task.n);
  PolishOutcome out;
  std::vector<Asking> running;
  for (LaneSearch& s : searches) running.push_back({&s});
  std::vector<const double*> points;
  std::vector<double> values;
  for (TakeRequests(running); !running.empty(); TakeRequests(running)) {
    std::size_t turns = running.front().Left();
    for (const Asking& a : running) turns = std::min(turns, a.Left());
    Gather(running, turns, n, points);
    values.assign(points.size(), 0.0);
    const std::size_t made = round.Evaluate(points, values);
    for (std::size_t k = 0; k < made; ++k) {
      const Asking& a = running[k % running.size()];
      a.request->values[a.answered + k / running.size()] = values[k];
      out.best.Offer(values[k], std::span<const double>(points[k], n));
    }
    if (made < points.size()) {
      CancelAll(searches);
      return out;
    }
    for (Asking& a : running) {
      a.answered += turns;
      if (a.Left() > 0) continue;
      a.search->owner->Answer();
      a.request = nullptr;
    }
  }
  out.converged = true;
  for (const LaneSearch& s : searches) {
    out.converged = out.converged && s.outcome.converged;
    out.made += s.made;
  }
  return out;
}

}  // namespace tov_detail
