// Ask and tell: the search of Minimize, with the caller evaluating the points wherever and
// whenever it likes (a cluster's job array, a lab, another process). The optimiser asks for a
// round of points, the caller tells it their values in any order, and the run goes on:
//
//   tovsearch::Optimizer opt(box, options);
//   while (!opt.Done()) {
//     for (const tovsearch::AskedPoint& p : opt.Ask()) opt.Tell(p.index, f(p.x));
//   }
//   tovsearch::Result r = opt.result();  // Minimize(f, box, options)'s result, exactly
//
// Answering every asked point with f gives exactly Minimize's result for the same bounds,
// options and seed, whatever the order of the answers within a round and wherever a Save and
// Load come. The state on disk (Save) is written atomically and restores the run exactly, also
// with points asked and not yet told.
//
// Thread-safety: one Optimizer is used from one thread at a time.
#ifndef TOVSEARCH_OPTIMIZER_H_
#define TOVSEARCH_OPTIMIZER_H_

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tovsearch/export.h"
#include "tovsearch/minimize.h"

namespace tov_detail {
class AskTellRun;
}

namespace tovsearch {

// A point to evaluate: its number in the run (0, 1, 2, ... in the order asked) and its
// coordinates, one per Bound.
struct AskedPoint {
  long long index = 0;
  std::vector<double> x;
};

class TOVSEARCH_EXPORT Optimizer {
 public:
  // The run Minimize(f, bounds, options) makes. Options::seed 0 draws a seed (Result::seed
  // reports it). Options that need the objective's own process or clock are refused with
  // std::invalid_argument: max_seconds, progress, stop, trace_file, checkpoint_file and
  // resume_file (Save is the checkpoint of an ask-and-tell run); threads is not used. Bad bounds
  // or options throw std::invalid_argument, as Minimize does.
  explicit Optimizer(std::span<const Bound> bounds, const Options& options = {});
  // The run saved in `path` by Save, where it stood: the points asked and not yet told are
  // asked again by the next Ask. A file that cannot be read, is damaged, or is not such a state
  // throws std::runtime_error naming the file and the line. No objective is needed: the run is
  // replayed from the saved answers.
  static Optimizer Load(const std::string& path);

  Optimizer(Optimizer&&) noexcept;
  Optimizer& operator=(Optimizer&&) noexcept;
  ~Optimizer();

  // The points the run needs next: its next round (as many as it evaluates at once, fewer at
  // the end of a budget). Empty when the run is done or waits for answers to the points it
  // asked already.
  std::vector<AskedPoint> Ask();
  // The points asked and not yet told.
  std::vector<AskedPoint> Pending() const;
  // The value at the point asked as `index`, in any order within a round. NaN or `failed` is a
  // failed evaluation, and an infinity a value that loses to every number, as when f gives them
  // to Minimize. An index never asked, or told already, throws std::invalid_argument and
  // changes nothing.
  void Tell(long long index, double value, bool failed = false);
  // The run has ended: result() is its outcome.
  bool Done() const;
  // The outcome once Done; before, the best point and value told so far, the evaluations told,
  // the steps completed, EndState::NotRun and the message "running".
  Result result() const;
  // The run's box, and its options, with the seed the run uses (never 0). After a Load, the
  // options that do not shape the run (threads and the like) are at their defaults.
  std::span<const Bound> bounds() const;
  const Options& options() const;
  // The evaluations told as failed (NaN or `failed`).
  long long failures() const;
  // Writes the state to `path` atomically (docs/checkpoint-format.md): a kill at any instant
  // leaves the old file or the new one. std::runtime_error naming the file when it fails.
  void Save(const std::string& path) const;

 private:
  explicit Optimizer(std::unique_ptr<tov_detail::AskTellRun> run);

  std::unique_ptr<tov_detail::AskTellRun> m_run;
};

}  // namespace tovsearch

#endif  // TOVSEARCH_OPTIMIZER_H_
