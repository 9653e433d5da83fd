// How a round of points is split into blocks, one block to a program: a block costs one round
// trip through the pipes however many points it holds, and the blocks of a round run at once,
// each on a program of its own, the first on the calling thread and the others handed to
// threads of their own. Cheap programs get one large block (the hand-off would cost more than
// the points it shares out), dear ones a point or a few on every program. The split never
// changes a value, only how fast a round goes.
//
// Thread-safety: every member may be called from several threads at once.
#ifndef TOVSEARCH_APP_OBJECTIVE_BLOCK_PLAN_H_
#define TOVSEARCH_APP_OBJECTIVE_BLOCK_PLAN_H_

#include <mutex>

namespace tov_app {

class BlockPlan {
 public:
  // The blocks that make a round of `points` fastest, at most `programs`, when a point costs
  // `pointSeconds` of a program's time and handing blocks to other threads `handOffSeconds`
  // there and as much back (the round trips are paid once, in parallel, however many blocks):
  // at least 1, at most min(points, programs).
  static int Blocks(int points, int programs, double pointSeconds, double handOffSeconds);

  // Blocks for a round, from the times recorded so far. Before any time between two answers is
  // known, blocks of two points or more, so that the next round has one; before any hand-off
  // is known, kAssumedHandOffSeconds.
  int Choose(int points, int programs) const;
  // Whether a time between two answers has been recorded.
  bool KnowsPointTime() const;
  // One block's time from its first answer to its last, over `answers` answers.
  void Record(int answers, double restSeconds);
  // How long after a round's start its first block handed to another thread started.
  void RecordHandOff(double seconds);

  // A thread's wake-up as measured on a shared 15-core guest (25 to 50 us).
  static constexpr double kAssumedHandOffSeconds = 40e-6;

 private:
  mutable std::mutex m_mutex;
  bool m_hasPoint = false;
  bool m_hasHandOff = false;
  double m_pointSeconds = 0;  // moving averages
  double m_handOffSeconds = 0;
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_BLOCK_PLAN_H_
