// The objective "any external program" (--command): a program started once with
// `/bin/sh -c COMMAND` and kept running. For each point it reads one line, the coordinates as
// %.17g separated by single spaces, and answers with one line holding a number (blanks around
// it allowed; nan, inf and -inf in any case). A point costs a pipe round trip, not a start.
//
// Faults are counted, never fatal: an answer that is not a number, an empty line, more than one
// line, the program exiting or crashing, or no answer within the time-out (the program's whole
// process group is killed) give that point NaN and one warning line, and the program is started
// again for the next point. Only a command that failed on every one of its first points ends
// the run, with ObjectiveBroken.
//
// A command that cannot start ends the run at once, with one ObjectiveBroken "cannot start the
// command 'CMD': REASON": its first word, when a plain word, names no program the shell finds
// (looked up once, before the first program starts), or the shell exits with status 127 (not
// found) or 126 (not executable) before the command ever answered.
//
// A command that gives no answer to its first point for hintAfterSeconds gets one warning line
// asking whether it flushes its output (a program writing to a pipe often buffers it), once.
//
// A round of points (EvaluateRound) goes to the programs in blocks: several lines in one write,
// whose answers are read in order as they come, so that a block costs one round trip through
// the pipes however many points it holds. The blocks of a round run at once, each on a program
// of its own; how many there are follows the measured time per point against the measured
// round trip (BlockPlan): a cheap program gets a few large blocks, a dear one a point or a few
// on every program. A value never depends on the block it went in. Faults are a point's as
// above: the points answered before it keep their values, and the rest of its block goes to the
// program started again. A program that answers one point with more than one line is seen at
// the end of its block, whose last point fails.
//
// Thread-safety: operator() may be called from several threads at once; each call takes a copy
// of the program of its own (one per evaluating thread), waiting when all are busy.
// EvaluateRound may be called from one thread at a time, and not beside operator().
#ifndef TOVSEARCH_APP_OBJECTIVE_COMMAND_OBJECTIVE_H_
#define TOVSEARCH_APP_OBJECTIVE_COMMAND_OBJECTIVE_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/objective/block_plan.h"
#include "app/objective/child_process.h"
#include "app/objective/launcher.h"
#include "app/objective/round_workers.h"

namespace tov_app {

// How long the first answer may take before the hint about flushing, seconds.
inline constexpr double kNoAnswerHintSeconds = 10;

struct CommandSettings {
  std::string command;        // run as `/bin/sh -c command`; must not be empty
  double timeoutSeconds = 0;  // longest time for one point, seconds; 0 or negative: no limit
  int copies = 1;        // programs running at most, one per evaluating thread; 0: one per caller
  int brokenAfter = 10;  // the run ends when each of the first this many points failed; 0: never
                         // (then a command that cannot start warns once and fails every point)
  double hintAfterSeconds = kNoAnswerHintSeconds;  // 0 or negative: no hint
  // Gets each warning line, without the newline, one call at a time; empty: written to stderr.
  std::function<void(const std::string&)> warn;
};

// The command failed on every one of its first points: what() says so in one line, with the
// reason of the last failure.
class ObjectiveBroken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandObjective {
 public:
  // Starts no program yet: each copy starts at its first point. Throws std::invalid_argument
  // for an empty command or a negative number of copies.
  explicit CommandObjective(CommandSettings settings);
  // Ends every program: closes its stdin, waits a grace of 1 s for all of them, sends SIGTERM to
  // the process groups still there, waits 1 s more, then SIGKILL; and reaps them all. No call
  // may be running.
  ~CommandObjective();
  CommandObjective(const CommandObjective&) = delete;
  CommandObjective& operator=(const CommandObjective&) = delete;

  // The program's answer at x; NaN (with a warning) for a point that failed. Throws
  // ObjectiveBroken when this failure completes brokenAfter failures in the first brokenAfter
  // points, and from then on at every call.
  double operator()(std::span<const double> x);
  // The same, setting *failed to whether this point failed (a NaN the program answered is not
  // a failure), for callers that count their own points while others run at the same time.
  // Throws ObjectiveBroken, too, for a command that cannot start (brokenAfter > 0).
  double operator()(std::span<const double> x, bool* failed);

  // The values at a round's points (n coordinates each), values[i] at points[i], NaN for a
  // point that failed; the programs used are at most `copies`. Returns how many of the points,
  // from the first, have their value: all of them, unless `stop` was requested during the round
  // (points not yet sent are left) or the objective broke, with the message in *broken.
  std::size_t EvaluateRound(std::span<const double* const> points, int n, std::span<double> values,
                            const std::stop_token& stop, std::string* broken);

  // Kills every running program at once (a second Ctrl+C): a call waiting for an answer gets
  // NaN, and later calls return NaN without starting a program. Safe from any thread.
  void Cancel();

  long long points() const { return m_points.load(std::memory_order_relaxed); }
  long long failures() const { return m_failures.load(std::memory_order_relaxed); }

 private:
  struct Slot;
  struct Block;
  class SlotLease;
  Slot* Acquire();
  void Release(Slot* slot);
  // Throws ObjectiveBroken for a command found unable to start, or broken before.
  void CheckUsable();
  // The round's points from `first` (their number in warnings) in `blockCount` blocks at once;
  // how many, from the first, have their value.
  std::size_t RunBlocks(std::span<const double* const> points, int n, std::span<double> values,
                        long long first, int blockCount, const std::stop_token& stop,
                        std::string* broken);
  // Evaluates the block's points on one program, in order; a fault fails its point (Fail) and
  // the rest go to the program started again.
  void RunBlock(Block& block);
  // Starts the slot's program when it runs no more; false with *reason for a fault.
  bool Prepare(Slot* slot, std::string* reason);
  // Sends the block's next points (from block.done, at most kBlockBytes of them) to the slot's
  // program in one write and reads their answers in order. Returns the first point without its
  // value: the end of those sent, or the one that failed, with *reason (the slot's program is
  // then gone) and *cannotStart when the fault says it never can start.
  std::size_t Exchange(Slot* slot, const Block& block, std::string* reason, bool* cannotStart);
  // Why a write or a read that came to `io` failed, the program then killed; empty for kOk.
  std::string FaultOf(ChildProcess::Io io, bool wrote, ChildProcess& child,
                      ChildProcess::Clock::time_point deadline, bool* cannotStart);
  // The answer in `line` as *value; false with *reason (and the program killed) for a bad one.
  // `last`: no more answers are due, so more output is a fault.
  bool TakeAnswer(ChildProcess& child, std::string_view line, bool last, double* value,
                  std::string* reason);
  // Reads the program's answer into *line; warns with the hint when the first one is slow.
  // `answerTime` (zero for a block's first answer): the mean time the block's answers before
  // this one took; one far slower than them gets the hint about programs that read ahead.
  ChildProcess::Io ReadAnswer(ChildProcess& child, std::string* line,
                              ChildProcess::Clock::time_point deadline,
                              ChildProcess::Clock::duration answerTime);
  // Looks the command's program up, once, before the first program starts.
  void CheckStartable();
  // Throws ObjectiveBroken for a command that cannot start; with brokenAfter 0, warns once.
  void CannotStart(const std::string& reason);
  double Fail(long long point, const std::string& reason);
  [[noreturn]] void Break(const std::string& message);
  void Warn(const std::string& line);

  CommandSettings m_settings;
  // Before the slots, so it is destroyed after them: its thread ends once every program is
  // reaped.
  Launcher m_launcher;
  std::mutex m_mutex;  // guards m_slots and m_free
  std::condition_variable m_freed;
  std::vector<std::unique_ptr<Slot>> m_slots;
  std::vector<Slot*> m_free;  // slots no call is using; the most recently used last
  BlockPlan m_plan;
  RoundWorkers m_workers;  // the blocks of a round after the first
  std::mutex m_warnMutex;
  std::atomic<long long> m_points{0};
  std::atomic<long long> m_failures{0};
  std::atomic<long long> m_earlyFailures{0};  // failures among the first brokenAfter points
  std::atomic<bool> m_broken{false};
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_answered{false};     // some program has answered some point
  std::atomic<bool> m_hinted{false};       // the hint about flushing is out
  std::atomic<bool> m_aheadHinted{false};  // the hint about reading ahead is out
  std::atomic<bool> m_startChecked{false};
  std::atomic<bool> m_cannotStart{false};  // with brokenAfter 0: warned, every point fails
  std::mutex m_startMutex;                 // one look-up, which the other first points wait for
  std::mutex m_brokenMutex;                // one writer of m_brokenMessage
  std::string m_brokenMessage;             // written once, before m_broken is set
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_COMMAND_OBJECTIVE_H_
