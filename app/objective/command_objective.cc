#include "app/objective/command_objective.h"

#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/objective/child_process.h"
#include "tovsearch/log/number_text.h"

namespace tov_app {

namespace {

using Clock = ChildProcess::Clock;

// Beyond this a time-out is no limit at all (and would overflow the clock).
constexpr double kLongestTimeoutSeconds = 1e9;
// The most bytes of points sent to a program in one write: well under a pipe's buffer (64 KiB),
// so that the program can take them all in while its answers wait to be read.
constexpr std::size_t kBlockBytes = 16384;
// Points of the first round that go alone to one program, for the time between two answers.
constexpr std::size_t kProbePoints = 2;
// The most of a bad answer a warning quotes.
constexpr std::size_t kQuotedBytes = 40;
// The shell's look-up of a program's name: a PATH on a hung file system must not hang the run.
constexpr auto kLookupPatience = std::chrono::seconds(10);
// POSIX shells' exit statuses for a command they found no program for, or could not execute.
constexpr int kShellNotFound = 127;
constexpr int kShellCannotExecute = 126;

using tov_detail::ShortestText;

// Blanks around the number: spaces, tabs, and the '\r' of a program that ends its lines "\r\n".
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\v\f";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The whole of `text` as a number, in the C locale whatever the host's: from_chars takes nan,
// inf and infinity in any case; a leading '+' is allowed as strtod allows it.
bool ParseNumber(std::string_view text, double* value) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') {
    text.remove_prefix(1);
  }
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  if (stop != end) return false;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; strtod gives the infinity or the tiny value.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    if (c == nullptr) return false;
    *value = strtod_l(std::string(text).c_str(), nullptr, c);
    return true;
  }
  return error == std::errc();
}

// A bad answer as a warning shows it: control bytes as '?', at most kQuotedBytes of it.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  for (std::size_t i = 0; i < text.size() && i < kQuotedBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    quoted += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  if (text.size() > kQuotedBytes) quoted += "...";
  return quoted + "'";
}

// The command's first word when the shell takes it as is for the name of the program to run:
// only plain characters (no quoting, expansion or assignment), followed by a blank or an
// operator other than a redirection or a function's "()". Empty when there is none such.
std::string PlainFirstWord(const std::string& command) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./+-,:@%").find(c) != std::string_view::npos;
  };
  const std::size_t first = command.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  std::size_t end = first;
  while (end < command.size() && plain(command[end])) ++end;
  if (end == first) return {};
  if (end < command.size() &&
      std::string_view(" \t\n;&|").find(command[end]) == std::string::npos) {
    return {};
  }
  return command.substr(first, end - first);
}

// Why the shell cannot start a program named `word`, or empty when it can or cannot tell.
// A path is looked at here; a bare name is looked up by the shell itself, which knows its
// builtins and keywords too.
std::string CannotStartReason(const std::string& word) {
  if (word.find('/') != std::string::npos) {
    struct stat info;
    int error = 0;
    if (stat(word.c_str(), &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else if (access(word.c_str(), X_OK) != 0) {
      error = errno;
    }
    return error == 0 ? "" : word + ": " + std::generic_category().message(error);
  }
  ChildProcess lookup;
  try {
    lookup.Start("command -v -- " + word + " >/dev/null 2>&1");
  } catch (const std::system_error& error) {
    return error.what();
  }
  lookup.CloseInput();
  if (!lookup.WaitExit(Clock::now() + kLookupPatience)) {
    lookup.Kill();
    return {};
  }
  const int status = lookup.Kill();
  const bool found = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return found ? "" : word + ": not found";
}

// The statuses of a shell that could not start the program, as a reason; empty for others.
std::string ShellCannotStart(int status) {
  if (status == -1 || !WIFEXITED(status)) return {};
  if (WEXITSTATUS(status) == kShellNotFound) {
    return "the shell exited with status 127 (command not found)";
  }
  if (WEXITSTATUS(status) == kShellCannotExecute) {
    return "the shell exited with status 126 (command not executable)";
  }
  return {};
}

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void FormatPoint(std::span<const double> x, std::string* line) {
  line->clear();
  char number[32];
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i > 0) *line += ' ';
    // %.17g, without printf's locale.
    const auto result =
        std::to_chars(number, number + sizeof number, x[i], std::chars_format::general, 17);
    line->append(number, result.ptr);
  }
  *line += '\n';
}

}  // namespace

struct CommandObjective::Slot {
  ChildProcess child;   // Cancel signals it from another thread
  std::string request;  // kept to reuse their memory from point to point
  std::string line;
  std::string answer;
};

// Points of a round that go to one program, in order.
struct CommandObjective::Block {
  std::span<const double* const> points;
  std::span<double> values;
  int n = 0;
  long long firstNumber = 0;              // the number of points[0] in warnings, from 1
  const std::stop_token* stop = nullptr;  // once requested, no more points are sent
  std::size_t done = 0;                   // points, from the first, that have their value
  long long failed = 0;                   // points of those that failed
};

// Takes a slot for a block and gives it back, killing its program when the block ends by an
// exception (in whatever state that left it).
class CommandObjective::SlotLease {
 public:
  explicit SlotLease(CommandObjective& owner) : m_owner(owner), m_slot(owner.Acquire()) {}
  ~SlotLease() {
    if (std::uncaught_exceptions() > m_exceptions) m_slot->child.Kill();
    m_owner.Release(m_slot);
  }
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;
  Slot* get() const { return m_slot; }

 private:
  CommandObjective& m_owner;
  Slot* m_slot;
  int m_exceptions = std::uncaught_exceptions();
};

CommandObjective::CommandObjective(CommandSettings settings) : m_settings(std::move(settings)) {
  if (m_settings.command.empty()) throw std::invalid_argument("the command is empty");
  if (m_settings.copies < 0) {
    throw std::invalid_argument("the number of copies is negative: " +
                                std::to_string(m_settings.copies));
  }
}

CommandObjective::~CommandObjective() {
  // All copies at once, so that N programs slow to end cost one grace, not N.
  for (const auto& slot : m_slots) slot->child.CloseInput();
  const auto grace = ChildProcess::kStopGrace;
  bool allExited = true;
  Clock::time_point deadline = Clock::now() + grace;
  for (const auto& slot : m_slots) allExited = slot->child.WaitExit(deadline) && allExited;
  if (!allExited) {
    for (const auto& slot : m_slots) {
      if (!slot->child.WaitExit(Clock::now())) slot->child.Signal(SIGTERM);
    }
    deadline = Clock::now() + grace;
    for (const auto& slot : m_slots) slot->child.WaitExit(deadline);
  }
  for (const auto& slot : m_slots) slot->child.Kill();
}

CommandObjective::Slot* CommandObjective::Acquire() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (!m_free.empty()) {
      Slot* const slot = m_free.back();
      m_free.pop_back();
      return slot;
    }
    if (m_settings.copies == 0 || static_cast<int>(m_slots.size()) < m_settings.copies) {
      m_slots.push_back(std::make_unique<Slot>());
      return m_slots.back().get();
    }
    m_freed.wait(lock);
  }
}

void CommandObjective::Release(Slot* slot) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(slot);
  }
  m_freed.notify_one();
}

void CommandObjective::Cancel() {
  m_cancelled.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Signal never reaches a group its slot has reaped: the id may be another's by now. A call
  // that starts a program after this sees m_cancelled and ends it.
  for (const std::unique_ptr<Slot>& slot : m_slots) slot->child.Signal(SIGKILL);
}

double CommandObjective::operator()(std::span<const double> x) {
  bool failed = false;
  return (*this)(x, &failed);
}

double CommandObjective::operator()(std::span<const double> x, bool* failed) {
  *failed = false;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // A point refused because the objective is broken is a failed point like any other.
  try {
    CheckUsable();
  } catch (const ObjectiveBroken&) {
    *failed = true;
    m_failures.fetch_add(1, std::memory_order_relaxed);
    throw;
  }
  if (m_cancelled.load(std::memory_order_acquire)) return kNaN;
  const double* const points[1] = {x.data()};
  double value = kNaN;
  Block block;
  block.points = points;
  block.values = std::span<double>(&value, 1);
  block.n = static_cast<int>(x.size());
  block.firstNumber = m_points.fetch_add(1, std::memory_order_relaxed) + 1;
  try {
    RunBlock(block);
  } catch (const ObjectiveBroken&) {
    *failed = true;
    throw;
  }
  *failed = block.failed > 0;
  return value;
}

std::size_t CommandObjective::EvaluateRound(std::span<const double* const> points, int n,
                                            std::span<double> values, const std::stop_token& stop,
                                            std::string* broken) {
  const std::size_t count = std::min(points.size(), values.size());
  if (count == 0) return 0;
  try {
    CheckUsable();
  } catch (const ObjectiveBroken& error) {
    *broken = error.what();
    return 0;
  }
  std::fill_n(values.begin(), count, std::numeric_limits<double>::quiet_NaN());
  if (m_cancelled.load(std::memory_order_acquire)) return count;
  const long long first = m_points.fetch_add(static_cast<long long>(count)) + 1;

  // Until the time of a point is known, the round's first points go alone to one program: a
  // cheap program is then not started on every copy for a round it answers faster alone.
  std::size_t evaluated = 0;
  if (m_settings.copies != 1 && count > kProbePoints && !m_plan.KnowsPointTime()) {
    evaluated = RunBlocks(points.first(kProbePoints), n, values.first(kProbePoints), first, 1, stop,
                          broken);
    if (evaluated < kProbePoints || !broken->empty()) return evaluated;
  }
  const std::size_t rest = count - evaluated;
  const int programs = m_settings.copies > 0 ? m_settings.copies : static_cast<int>(rest);
  return evaluated + RunBlocks(points.subspan(evaluated, rest), n, values.subspan(evaluated, rest),
                               first + static_cast<long long>(evaluated),
                               m_plan.Choose(static_cast<int>(rest), programs), stop, broken);
}

std::size_t CommandObjective::RunBlocks(std::span<const double* const> points, int n,
                                        std::span<double> values, long long first, int blockCount,
                                        const std::stop_token& stop, std::string* broken) {
  // Whole blocks of consecutive points, so that the points evaluated are a prefix of each.
  const std::size_t count = points.size();
  std::vector<Block> blocks(static_cast<std::size_t>(blockCount));
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::size_t begin = count * b / blocks.size();
    const std::size_t end = count * (b + 1) / blocks.size();
    blocks[b].points = points.subspan(begin, end - begin);
    blocks[b].values = values.subspan(begin, end - begin);
    blocks[b].n = n;
    blocks[b].firstNumber = first + static_cast<long long>(begin);
    blocks[b].stop = &stop;
  }
  try {
    if (blockCount == 1) {
      RunBlock(blocks[0]);
    } else {
      // The hand-off: how soon after the round's start the first block on another thread
      // started. The later ones say more about a busy machine than about the hand-off (the
      // calling thread takes a block that no worker has taken by the end of its own).
      const Clock::time_point start = Clock::now();
      std::atomic<Clock::rep> firstStart{std::numeric_limits<Clock::rep>::max()};
      m_workers.Run(blockCount, [&](int b) {
        if (b > 0) {
          const Clock::rep after = (Clock::now() - start).count();
          Clock::rep seen = firstStart.load(std::memory_order_relaxed);
          while (after < seen && !firstStart.compare_exchange_weak(seen, after)) {
          }
        }
        RunBlock(blocks[static_cast<std::size_t>(b)]);
      });
      m_plan.RecordHandOff(
          std::chrono::duration<double>(Clock::duration(firstStart.load())).count());
    }
  } catch (const ObjectiveBroken& error) {
    *broken = error.what();
  }
  std::size_t evaluated = 0;
  for (const Block& block : blocks) {
    evaluated += block.done;
    if (block.done < block.points.size()) break;
  }
  return evaluated;
}

void CommandObjective::CheckUsable() {
  if (!m_startChecked.load(std::memory_order_acquire)) CheckStartable();
  if (m_broken.load(std::memory_order_acquire)) throw ObjectiveBroken(m_brokenMessage);
}

void CommandObjective::RunBlock(Block& block) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::size_t count = block.points.size();
  const SlotLease lease(*this);
  while (block.done < count) {
    if (m_cancelled.load(std::memory_order_acquire)) {
      // Cancelled points are the run's own stop, not faults of the program.
      std::fill(block.values.begin() + static_cast<std::ptrdiff_t>(block.done), block.values.end(),
                kNaN);
      block.done = count;
      return;
    }
    if (m_cannotStart.load(std::memory_order_acquire)) {
      const auto left = static_cast<long long>(count - block.done);
      m_failures.fetch_add(left, std::memory_order_relaxed);
      block.failed += left;
      block.done = count;
      return;
    }
    if (block.stop != nullptr && block.stop->stop_requested()) return;
    std::string reason;
    bool cannotStart = false;
    block.done = Exchange(lease.get(), block, &reason, &cannotStart);
    if (block.done == count) return;
    // The point that failed; the rest of the block goes to the program started again.
    const long long point = block.firstNumber + static_cast<long long>(block.done);
    block.values[block.done] = kNaN;
    ++block.done;
    if (m_cancelled.load(std::memory_order_acquire)) continue;
    ++block.failed;
    if (!cannotStart) {
      Fail(point, reason);
    } else {
      m_failures.fetch_add(1, std::memory_order_relaxed);
      CannotStart(reason);
    }
  }
}

void CommandObjective::CheckStartable() {
  const std::lock_guard<std::mutex> lock(m_startMutex);
  if (m_startChecked.load(std::memory_order_relaxed)) return;
  const std::string word = PlainFirstWord(m_settings.command);
  const std::string reason = word.empty() ? "" : CannotStartReason(word);
  // Before CannotStart throws, and after it flagged the command: the calls waiting for the
  // look-up see either.
  struct MarkChecked {
    std::atomic<bool>& checked;
    ~MarkChecked() { checked.store(true, std::memory_order_release); }
  } mark{m_startChecked};
  if (!reason.empty()) CannotStart(reason);
}

void CommandObjective::CannotStart(const std::string& reason) {
  const std::string message =
      "cannot start the command " + Quote(m_settings.command) + ": " + reason;
  if (m_settings.brokenAfter > 0) Break(message);
  if (!m_cannotStart.exchange(true, std::memory_order_acq_rel)) Warn("tovsearch: " + message);
}

bool CommandObjective::Prepare(Slot* slot, std::string* reason) {
  ChildProcess& child = slot->child;
  if (!child.running()) {
    try {
      m_launcher.Run([this, &child] { child.Start(m_settings.command); });
    } catch (const std::system_error& error) {
      *reason = error.what();
      return false;
    }
    if (m_cancelled.load(std::memory_order_acquire)) {
      child.Kill();
      *reason = "the objective was cancelled";
      return false;
    }
  } else if (child.HasOutput()) {
    // Left over from an earlier point: answering it now would give every later point the
    // answer to the one before.
    child.Kill();
    *reason = "the objective wrote a line it was not asked for";
    return false;
  }
  return true;
}

std::size_t CommandObjective::Exchange(Slot* slot, const Block& block, std::string* reason,
                                       bool* cannotStart) {
  const double timeout = m_settings.timeoutSeconds;
  const bool limited = timeout > 0.0 && timeout <= kLongestTimeoutSeconds;
  ChildProcess& child = slot->child;
  const std::size_t from = block.done;
  if (!Prepare(slot, reason)) return from;

  // As many points as fit in kBlockBytes, one at least: the program takes them all in, so the
  // write never waits on a program that waits for its answers to be read.
  std::size_t to = from;
  slot->request.clear();
  while (to < block.points.size()) {
    FormatPoint(std::span<const double>(block.points[to], static_cast<std::size_t>(block.n)),
                &slot->line);
    if (to > from && slot->request.size() + slot->line.size() > kBlockBytes) break;
    slot->request += slot->line;
    ++to;
  }

  Clock::time_point deadline = limited ? After(timeout) : ChildProcess::kNoDeadline;
  ChildProcess::Io io = child.Write(slot->request, deadline);
  if (io != ChildProcess::Io::kOk) {
    *reason = FaultOf(io, false, child, deadline, cannotStart);
    return from;
  }
  Clock::time_point firstAnswer = Clock::now();
  const Clock::time_point written = firstAnswer;
  for (std::size_t i = from; i < to; ++i) {
    const Clock::duration answerTime = i == from
                                           ? Clock::duration::zero()
                                           : (Clock::now() - written) / static_cast<long>(i - from);
    io = ReadAnswer(child, &slot->answer, deadline, answerTime);
    if (io != ChildProcess::Io::kOk) {
      *reason = FaultOf(io, true, child, deadline, cannotStart);
      return i;
    }
    m_answered.store(true, std::memory_order_release);
    if (!TakeAnswer(child, slot->answer, i + 1 == to, &block.values[i], reason)) return i;
    if (i == from) firstAnswer = Clock::now();
    // Each answer has the whole time-out from the one before.
    if (limited) deadline = After(timeout);
  }
  m_plan.Record(static_cast<int>(to - from),
                std::chrono::duration<double>(Clock::now() - firstAnswer).count());
  return to;
}

std::string CommandObjective::FaultOf(ChildProcess::Io io, bool wrote, ChildProcess& child,
                                      Clock::time_point deadline, bool* cannotStart) {
  switch (io) {
    case ChildProcess::Io::kOk:
      return {};
    case ChildProcess::Io::kTimedOut:
      child.Kill();
      return "no answer within " + ShortestText(m_settings.timeoutSeconds) + " s";
    case ChildProcess::Io::kTooLong:
      child.Kill();
      return "the answer is longer than " + std::to_string(ChildProcess::kMaxLineBytes) + " bytes";
    case ChildProcess::Io::kClosed:
      // A closed pipe is usually a program on its way out: give it a moment to say how.
      if (!child.WaitExit(std::min(deadline, Clock::now() + ChildProcess::kStopGrace))) {
        child.Kill();
        return wrote ? "the objective closed its standard output"
                     : "the objective closed its standard input";
      }
      [[fallthrough]];
    case ChildProcess::Io::kExited:
      break;
  }
  const int status = child.Kill();
  const std::string shell = ShellCannotStart(status);
  *cannotStart = !shell.empty() && !m_answered.load(std::memory_order_acquire);
  return *cannotStart ? shell : "the objective " + ChildProcess::DescribeStatus(status);
}

bool CommandObjective::TakeAnswer(ChildProcess& child, std::string_view line, bool last,
                                  double* value, std::string* reason) {
  // Within a block the next answers may be read already; after the last, nothing may be.
  if (last && child.HasBufferedOutput()) {
    child.Kill();
    *reason = "the objective answered with more than one line";
    return false;
  }
  const std::string_view answer = Trim(line);
  if (answer.empty()) {
    child.Kill();
    *reason = "the answer is an empty line";
    return false;
  }
  if (!ParseNumber(answer, value)) {
    child.Kill();
    *reason = "answer " + Quote(answer) + " is not a number";
    return false;
  }
  return true;
}

// How much slower than the block's earlier answers one may be before the hint about reading
// ahead (and never before hintAfterSeconds).
constexpr long kAheadHintFactor = 100;

namespace {

// The wait for a line in two: up to `hintAt`, then, once `hint` has been called, on to the
// deadline.
template <class Hint>
ChildProcess::Io ReadInTwo(ChildProcess& child, std::string* line,
                           ChildProcess::Clock::time_point hintAt,
                           ChildProcess::Clock::time_point deadline, Hint hint) {
  if (hintAt < deadline) {
    const ChildProcess::Io io = child.ReadLine(line, hintAt);
    if (io != ChildProcess::Io::kTimedOut) return io;
    hint();
  }
  return child.ReadLine(line, deadline);
}

}  // namespace

ChildProcess::Io CommandObjective::ReadAnswer(ChildProcess& child, std::string* line,
                                              Clock::time_point deadline,
                                              Clock::duration answerTime) {
  const double hintAfter = m_settings.hintAfterSeconds;
  if (hintAfter <= 0.0 || hintAfter > kLongestTimeoutSeconds) return child.ReadLine(line, deadline);
  // A program that read the block's later lines into a buffer of its own and then lost them
  // (a new reader per line) answers the first points quickly and then never.
  if (answerTime > Clock::duration::zero() && !m_aheadHinted.load(std::memory_order_acquire)) {
    const Clock::duration patience = std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hintAfter)),
        answerTime * kAheadHintFactor);
    return ReadInTwo(child, line, Clock::now() + patience, deadline, [this] {
      if (!m_aheadHinted.exchange(true, std::memory_order_acq_rel)) {
        Warn(
            "tovsearch: no answer to a point after its program answered the points written "
            "before it: does the program read more than the line it answers?");
      }
    });
  }
  if (!m_answered.load(std::memory_order_acquire) && !m_hinted.load(std::memory_order_acquire)) {
    return ReadInTwo(child, line, After(hintAfter), deadline, [this, hintAfter] {
      if (!m_answered.load(std::memory_order_acquire) &&
          !m_hinted.exchange(true, std::memory_order_acq_rel)) {
        Warn("tovsearch: no answer after " + ShortestText(hintAfter) +
             " s: does the program flush its output?");
      }
    });
  }
  return child.ReadLine(line, deadline);
}

double CommandObjective::Fail(long long point, const std::string& reason) {
  m_failures.fetch_add(1, std::memory_order_relaxed);
  const int first = m_settings.brokenAfter;
  const bool broken = first > 0 && point <= first &&
                      m_earlyFailures.fetch_add(1, std::memory_order_relaxed) + 1 == first;
  const std::string where = "tovsearch: point " + std::to_string(point) + ": " + reason;
  if (!broken) {
    Warn(where + "; restarting the objective");
    return std::numeric_limits<double>::quiet_NaN();
  }
  Warn(where);
  Break(first == 1 ? "the objective failed on its first point (" + reason + ")"
                   : "the objective failed on each of its first " + std::to_string(first) +
                         " points (last: " + reason + ")");
}

void CommandObjective::Break(const std::string& message) {
  {
    // The first to break writes the message; the others, and the calls after, see m_broken
    // only once it is written, and throw the same.
    const std::lock_guard<std::mutex> lock(m_brokenMutex);
    if (!m_broken.load(std::memory_order_relaxed)) {
      m_brokenMessage = message;
      m_broken.store(true, std::memory_order_release);
    }
  }
  throw ObjectiveBroken(m_brokenMessage);
}

void CommandObjective::Warn(const std::string& line) {
  const std::lock_guard<std::mutex> lock(m_warnMutex);
  if (m_settings.warn) {
    m_settings.warn(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace tov_app
