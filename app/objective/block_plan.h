// How a round of points is split into blocks, one block to a program: a block costs one round
// trip through the pipes (the program's wake-up and ours) however many points it holds, and the
// blocks of a round run at once, each on a program of its own, but every block after the first
// costs a hand-off to another thread. Cheap programs get few large blocks, dear ones a point or
// a few on every program. The split never changes a value, only how fast a round goes.
//
// Thread-safety: every member may be called from several threads at once.
#ifndef TOVSEARCH_APP_OBJECTIVE_BLOCK_PLAN_H_
#define TOVSEARCH_APP_OBJECTIVE_BLOCK_PLAN_H_

#include <mutex>

namespace tov_app {

class BlockPlan {
 public:
  // The blocks that make a round of `points` fastest, at most `programs`, when a point costs
  // `pointSeconds` of the program's time and a block `tripSeconds` more (its round trip; a
  // block on another thread costs as much again for the hand-off there and back): at least 1,
  // at most min(points, programs).
  static int Blocks(int points, int programs, double pointSeconds, double tripSeconds);

  // Blocks for a round, from the times recorded so far. Before any time between two answers is
  // known, blocks of two points or more, so that the next round has one; before any round trip
  // is known, kAssumedTripSeconds.
  int Choose(int points, int programs) const;
  // Whether a time between two answers has been recorded.
  bool KnowsPointTime() const;
  // One block's times: from the write to its first answer, and from there to its last answer,
  // over `answers` answers. `fresh`: the program had just started, so its first answer came
  // late by its start, and only the time between answers counts.
  void Record(int answers, double firstSeconds, double restSeconds, bool fresh);

  // A round trip through the pipes as measured on a shared 15-core guest (25 to 45 us; about
  // 10 us on one core).
  static constexpr double kAssumedTripSeconds = 30e-6;

 private:
  mutable std::mutex m_mutex;
  bool m_hasTrip = false;
  bool m_hasPoint = false;
  double m_firstSeconds = 0;  // moving averages
  double m_pointSeconds = 0;
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_BLOCK_PLAN_H_
