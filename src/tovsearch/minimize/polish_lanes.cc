#include "tovsearch/minimize/polish_lanes.h"

#include <algorithm>
#include <memory>

#include "tovsearch/evaluate/fiber_lane.h"
#include "tovsearch/evaluate/lane.h"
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

// One search on its lane: each evaluation waits for the driver's round. As fibers the searches
// share the driver thread's thread_locals, which leaves their paths as they are on threads of
// their own: no local method draws random numbers (NLopt's one thread-local is its generator),
// and the budget's scratch space (budget.cc) is touched by the driver only.
template <class LaneType>
struct LaneSearch {
  const LocalTask* task;
  std::vector<double> x;
  long long made = 0;
  LocalOutcome outcome{false, 0};
  LaneType* lane = nullptr;  // set by the body before its first evaluation
  std::unique_ptr<LaneType> owner;
  std::vector<double> flat;  // a batch's points, one after another, as the lane hands them over

  static bool Evaluate(const double* x, double* value, void* context) {
    auto& s = *static_cast<LaneSearch*>(context);
    if (s.made >= s.task->limit) return false;
    const std::span<const double> point(x, static_cast<unsigned>(s.task->n));
    if (!s.lane->Evaluate(point, std::span<double>(value, 1))) return false;
    ++s.made;
    return true;
  }

  static std::size_t EvaluateBatch(const double* const* points, std::size_t count, double* values,
                                   void* context) {
    auto& s = *static_cast<LaneSearch*>(context);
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

  void Run(LaneType& self) {
    lane = &self;
    outcome = Search(*task, x.data(), LaneSearch::Evaluate, LaneSearch::EvaluateBatch, this);
  }
};

// A running search as the driver sees it: its open request and how many of its points have
// their values.
template <class LaneType>
struct Asking {
  LaneSearch<LaneType>* search;
  const typename LaneType::Request* request = nullptr;
  std::size_t answered = 0;

  std::size_t Left() const { return request->values.size() - answered; }
};

// Takes the next request of every search whose last one is answered; drops the searches that
// have ended, keeping the others in lane order.
template <class LaneType>
void TakeRequests(std::vector<Asking<LaneType>>& running) {
  std::erase_if(running, [](Asking<LaneType>& a) {
    if (a.request != nullptr) return false;
    a.request = a.search->owner->Next();
    a.answered = 0;
    return a.request == nullptr;
  });
}

// The next `turns` points of every search, a turn at a time: one point of each search per turn,
// in lane order.
template <class LaneType>
void Gather(const std::vector<Asking<LaneType>>& running, std::size_t turns, std::size_t n,
            std::vector<const double*>& points) {
  points.clear();
  for (std::size_t t = 0; t < turns; ++t) {
    for (const Asking<LaneType>& a : running) {
      points.push_back(a.request->points.data() + (a.answered + t) * n);
    }
  }
}

// Cancels every lane and waits for each body to return.
template <class LaneType>
void CancelAll(std::vector<LaneSearch<LaneType>>& searches) {
  for (LaneSearch<LaneType>& s : searches) s.owner->Cancel();
  for (LaneSearch<LaneType>& s : searches) {
    while (s.owner->Next() != nullptr) {
    }
  }
}

template <class LaneType>
PolishOutcome RunLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                       Round& round);

}  // namespace

HandOff HandOffFor(double roundNs) {
  return roundNs >= kFiberRoundNs ? HandOff::kFibers : HandOff::kThreads;
}

PolishOutcome PolishInTurn(const LocalTask& task, std::vector<double> start, Budget& budget,
                           Round& round) {
  InTurn p{&budget, task.n, task.limit, 0, {}, &round};
  const LocalOutcome local =
      Search(task, start.data(), InTurn::Evaluate, InTurn::EvaluateBatch, &p);
  return {p.best, local.converged, p.made};
}

PolishOutcome PolishInLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                            Round& round, HandOff handOff) {
  return handOff == HandOff::kFibers ? RunLanes<FiberLane>(task, starts, round)
                                     : RunLanes<Lane>(task, starts, round);
}

namespace {

template <class LaneType>
PolishOutcome RunLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                       Round& round) {
  std::vector<LaneSearch<LaneType>> searches(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    searches[i].task = &task;
    searches[i].x = starts[i];
  }
  // Once every search is in place: the vector does not move them again.
  for (LaneSearch<LaneType>& s : searches) {
    s.owner = std::make_unique<LaneType>([&s](LaneType& self) { s.Run(self); });
  }
  const auto n = static_cast<std::size_t>(task.n);
  PolishOutcome out;
  std::vector<Asking<LaneType>> running;
  for (LaneSearch<LaneType>& s : searches) running.push_back({&s});
  std::vector<const double*> points;
  std::vector<double> values;
  for (TakeRequests(running); !running.empty(); TakeRequests(running)) {
    std::size_t turns = running.front().Left();
    for (const Asking<LaneType>& a : running) turns = std::min(turns, a.Left());
    Gather(running, turns, n, points);
    values.assign(points.size(), 0.0);
    const std::size_t made = round.Evaluate(points, values);
    for (std::size_t k = 0; k < made; ++k) {
      const Asking<LaneType>& a = running[k % running.size()];
      a.request->values[a.answered + k / running.size()] = values[k];
      out.best.Offer(values[k], std::span<const double>(points[k], n));
    }
    if (made < points.size()) {
      CancelAll(searches);
      return out;
    }
    for (Asking<LaneType>& a : running) {
      a.answered += turns;
      if (a.Left() > 0) continue;
      a.search->owner->Answer();
      a.request = nullptr;
    }
  }
  out.converged = true;
  for (const LaneSearch<LaneType>& s : searches) {
    out.converged = out.converged && s.outcome.converged;
    out.made += s.made;
  }
  return out;
}

}  // namespace

}  // namespace tov_detail
