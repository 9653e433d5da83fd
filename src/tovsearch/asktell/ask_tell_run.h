// One ask-and-tell run: Minimize's own batched run on a lane of its own, each of its batches a
// round of asked points that waits until every one of them is told. The run sees only its
// batches and their values, so it is Minimize's run whatever the order of the answers. Internal.
#ifndef TOVSEARCH_ASKTELL_ASK_TELL_RUN_H_
#define TOVSEARCH_ASKTELL_ASK_TELL_RUN_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tovsearch/evaluate/lane.h"
#include "tovsearch/minimize.h"
#include "tovsearch/minimize/best_point.h"
#include "tovsearch/optimizer.h"

namespace tov_detail {

class AskTellRun {
 public:
  // A saved answer: the value told for the point asked as `index`.
  struct Told {
    long long index;
    double value;
  };

  // Starts the run (a seed is drawn when options.seed is 0) and waits for its first round.
  // Throws std::invalid_argument for bad bounds or options.
  AskTellRun(std::span<const tovsearch::Bound> bounds, const tovsearch::Options& options);
  // The same run, replayed from its answers in order of index, up to the first round with a
  // point not told; `asked` points had been handed out, and `pointsHash` is points_hash().
  // std::runtime_error naming `file` when the answers are not those of this run.
  AskTellRun(std::span<const tovsearch::Bound> bounds, const tovsearch::Options& options,
             std::span<const Told> told, long long asked, std::uint64_t pointsHash,
             const std::string& file);
  AskTellRun(const AskTellRun&) = delete;
  AskTellRun& operator=(const AskTellRun&) = delete;

  std::vector<tovsearch::AskedPoint> Ask();
  std::vector<tovsearch::AskedPoint> Pending() const;
  void Tell(long long index, double value, bool failed);
  bool Done() const { return m_done; }
  tovsearch::Result result() const;
  long long failures() const { return m_failures; }

  // What a saved state holds.
  const std::vector<tovsearch::Bound>& bounds() const { return m_bounds; }
  const tovsearch::Options& options() const { return m_options; }
  std::vector<Told> told() const;
  long long asked() const { return m_askedEnd; }
  // FNV-1a of the bytes of every point the run has asked for, up to its current round: a
  // replay that asks for other points is another run.
  std::uint64_t points_hash() const { return m_pointsHash; }

 private:
  void Start();
  // The run's body on the lane: Minimize, its batches handed to the driver.
  void RunOnLane(Lane& lane);
  // Waits for the run's next round, or its end.
  void Advance();
  // The value of the current round's point `i`; the run goes on once the round is complete.
  void Record(std::size_t i, double value);
  tovsearch::AskedPoint Point(std::size_t i) const;
  void Replay(std::span<const Told> told, long long asked, std::uint64_t pointsHash,
              const std::string& file);

  const std::vector<tovsearch::Bound> m_bounds;
  tovsearch::Options m_options;  // seed set
  const std::size_t m_n;

  // Written on the lane while the driver waits for it.
  std::vector<double> m_flat;  // the round's points, one after another
  int m_steps = 0;
  tovsearch::Result m_final;

  const Lane::Request* m_request = nullptr;  // the current round; null once done
  bool m_done = false;
  std::vector<double> m_values;  // by index, up to the end of the current round
  std::vector<char> m_isTold;    // the current round's points told
  long long m_base = 0;          // index of the current round's first point
  std::size_t m_left = 0;        // its points not told
  long long m_askedEnd = 0;      // indices below were handed out
  bool m_giveOut = false;        // the next Ask hands out the round's untold points
  long long m_toldCount = 0;
  long long m_failures = 0;  // values told that are NaN
  std::uint64_t m_pointsHash;
  BestPoint m_best;

  std::unique_ptr<Lane> m_lane;  // last: its thread ends before the members it uses go
};

}  // namespace tov_detail

#endif  // TOVSEARCH_ASKTELL_ASK_TELL_RUN_H_
