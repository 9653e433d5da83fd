#include "tovsearch/minimize/polish_lanes.h"

#include <memory>

#include "tovsearch/evaluate/lane.h"
#include "tovsearch/minimize/masked_polish.h"

namespace tov_detail {

bool InTurn::Evaluate(const double* x, double* value, void* context) {
  InTurn& p = *static_cast<InTurn*>(context);
  if (p.made >= p.limit || !p.budget->TryEvaluate(x, value)) return false;
  ++p.made;
  p.best.Offer(*value, std::span<const double>(x, static_cast<unsigned>(p.n)));
  return true;
}

namespace {

// The task's local method from x, over the coordinates it may move.
LocalOutcome Search(const LocalTask& t, double* x, LocalEvaluate evaluate, void* context) {
  if (t.movable.empty()) {
    return LocalMinimize(t.kind, t.n, t.lower, t.upper, x, t.step, t.tolerance, evaluate, context);
  }
  return LocalMinimizeMasked(t.kind, t.n, t.lower, t.upper, x, t.step, t.tolerance, evaluate,
                             context, t.movable, t.inX);
}

// One search on its lane: its evaluations wait for the driver's rounds.
struct LaneSearch {
  const LocalTask* task;
  std::vector<double> x;
  long long made = 0;
  LocalOutcome outcome{false, 0};
  Lane* lane = nullptr;  // set by the body before its first evaluation
  std::unique_ptr<Lane> owner;

  static bool Evaluate(const double* x, double* value, void* context) {
    LaneSearch& s = *static_cast<LaneSearch*>(context);
    if (s.made >= s.task->limit) return false;
    const std::span<const double> point(x, static_cast<unsigned>(s.task->n));
    if (!s.lane->Evaluate(point, std::span<double>(value, 1))) return false;
    ++s.made;
    return true;
  }

  void Run(Lane& self) {
    lane = &self;
    outcome = Search(*task, x.data(), LaneSearch::Evaluate, this);
  }
};

// Cancels every lane and waits for each body to return (the lanes' destructors join them).
void CancelAll(std::vector<LaneSearch>& searches) {
  for (LaneSearch& s : searches) s.owner->Cancel();
  for (LaneSearch& s : searches) {
    while (s.owner->Next() != nullptr) {
    }
  }
}

}  // namespace

PolishOutcome PolishInTurn(const LocalTask& task, std::vector<double> start, Budget& budget) {
  InTurn p{&budget, task.n, task.limit, 0, {}};
  const LocalOutcome local = Search(task, start.data(), InTurn::Evaluate, &p);
  return {p.best, local.converged, p.made};
}

PolishOutcome PolishInLanes(const LocalTask& task, std::span<const std::vector<double>> starts,
                            Round& round) {
  std::vector<LaneSearch> searches(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    searches[i].task = &task;
    searches[i].x = starts[i];
  }
  // Started once every search is in place: the vector does not move them again.
  for (LaneSearch& s : searches) {
    s.owner = std::make_unique<Lane>([&s](Lane& self) { s.Run(self); });
  }
  PolishOutcome out;
  std::vector<LaneSearch*> running;
  for (LaneSearch& s : searches) running.push_back(&s);
  std::vector<const Lane::Request*> asked;
  std::vector<const double*> points;
  std::vector<double> values;
  while (!running.empty()) {
    asked.clear();
    points.clear();
    std::vector<LaneSearch*> still;
    for (LaneSearch* s : running) {
      const Lane::Request* request = s->owner->Next();
      if (request == nullptr) continue;  // this search has ended
      still.push_back(s);
      asked.push_back(request);
      points.push_back(request->points.data());
    }
    running.swap(still);
    if (running.empty()) break;
    values.assign(points.size(), 0.0);
    const std::size_t made = round.Evaluate(points, values);
    for (std::size_t i = 0; i < made; ++i) {
      asked[i]->values[0] = values[i];
      out.best.Offer(values[i], asked[i]->points);
    }
    if (made < points.size()) {
      CancelAll(searches);
      return out;
    }
    for (LaneSearch* s : running) s->owner->Answer();
  }
  out.converged = true;
  for (const LaneSearch& s : searches) {
    out.converged = out.converged && s.outcome.converged;
    out.made += s.made;
  }
  return out;
}

}  // namespace tov_detail
