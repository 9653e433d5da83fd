#include "tovsearch/asktell/ask_tell_run.h"
#include "tovsearch/minimize/draw_seed.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "tovsearch/checkpoint/checksum.h"

namespace tov_detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Refuse(const std::string& what) {
  throw std::invalid_argument("tovsearch::Optimizer: " + what);
}

// Options that need the objective's own process or clock: an asked run has neither.
void RefuseDrivingOptions(const tovsearch::Options& o) {
  if (o.max_seconds != 0) Refuse("max_seconds: an ask-and-tell run has no time limit");
  if (o.progress) Refuse("progress: an ask-and-tell run reports through result()");
  if (o.stop.stop_possible()) Refuse("stop: an ask-and-tell run ends when its caller stops asking");
  if (!o.trace_file.empty()) Refuse("trace_file: an ask-and-tell run writes no trace");
  if (!o.checkpoint_file.empty() || !o.resume_file.empty()) {
    Refuse("checkpoint_file, resume_file: an ask-and-tell run is saved by Save and Load");
  }
}

tovsearch::Options Seeded(tovsearch::Options options) {
  if (options.seed == 0) options.seed = DrawSeed();
  return options;
}

}  // namespace

AskTellRun::AskTellRun(std::span<const tovsearch::Bound> bounds, const tovsearch::Options& options)
    : m_bounds(bounds.begin(), bounds.end()),
      m_options(Seeded(options)),
      m_n(bounds.size()),
      m_pointsHash(kFnv1a64Start) {
  RefuseDrivingOptions(m_options);
  Start();
}

AskTellRun::AskTellRun(std::span<const tovsearch::Bound> bounds, const tovsearch::Options& options,
                       std::span<const Told> told, long long asked, std::uint64_t pointsHash,
                       const std::string& file)
    : m_bounds(bounds.begin(), bounds.end()),
      m_options(Seeded(options)),
      m_n(bounds.size()),
      m_pointsHash(kFnv1a64Start) {
  RefuseDrivingOptions(m_options);
  Start();
  Replay(told, asked, pointsHash, file);
}

void AskTellRun::Start() {
  m_lane = std::make_unique<Lane>([this](Lane& lane) { RunOnLane(lane); });
  Advance();
}

void AskTellRun::RunOnLane(Lane& lane) {
  tovsearch::Options options = m_options;
  options.progress = [this](const tovsearch::Progress& p) {
    m_steps = p.steps;
    return true;
  };
  const auto batch = [this, &lane](std::span<const double* const> points, int n,
                                   std::span<double> values) -> std::size_t {
    if (points.empty()) return 0;
    const auto width = static_cast<std::size_t>(n);
    m_flat.resize(points.size() * width);
    for (std::size_t i = 0; i < points.size(); ++i) {
      std::copy(points[i], points[i] + width, m_flat.begin() + static_cast<long>(i * width));
    }
    // Cancelled (the Optimizer is going away): nothing evaluated, and the run ends.
    return lane.Evaluate(m_flat, values) ? points.size() : 0;
  };
  m_final = tovsearch::MinimizeCountedBatch(batch, m_bounds, options);
}

void AskTellRun::Advance() {
  m_request = m_lane->Next();
  m_base = static_cast<long long>(m_values.size());
  if (m_request == nullptr) {
    m_done = true;
    m_left = 0;
    m_isTold.clear();
    return;
  }
  const std::size_t size = m_request->values.size();
  const std::span<const double> points = m_request->points;
  m_pointsHash =
      Fnv1a64(std::string_view(reinterpret_cast<const char*>(points.data()), points.size_bytes()),
              m_pointsHash);
  m_values.resize(m_values.size() + size, kNaN);
  m_isTold.assign(size, 0);
  m_left = size;
  m_giveOut = true;
}

tovsearch::AskedPoint AskTellRun::Point(std::size_t i) const {
  const auto at = m_request->points.begin() + static_cast<long>(i * m_n);
  return {m_base + static_cast<long long>(i), std::vector<double>(at, at + static_cast<long>(m_n))};
}

std::vector<tovsearch::AskedPoint> AskTellRun::Ask() {
  std::vector<tovsearch::AskedPoint> out;
  if (m_done || !m_giveOut) return out;
  m_giveOut = false;
  m_askedEnd = m_base + static_cast<long long>(m_isTold.size());
  for (std::size_t i = 0; i < m_isTold.size(); ++i) {
    if (!m_isTold[i]) out.push_back(Point(i));
  }
  return out;
}

std::vector<tovsearch::AskedPoint> AskTellRun::Pending() const {
  std::vector<tovsearch::AskedPoint> out;
  for (std::size_t i = 0; i < m_isTold.size(); ++i) {
    if (!m_isTold[i] && m_base + static_cast<long long>(i) < m_askedEnd) out.push_back(Point(i));
  }
  return out;
}

void AskTellRun::Tell(long long index, double value, bool failed) {
  if (index < 0 || index >= m_askedEnd) {
    Refuse("index " + std::to_string(index) + " was never asked");
  }
  if (index < m_base || m_isTold[static_cast<std::size_t>(index - m_base)]) {
    Refuse("index " + std::to_string(index) + " was told already");
  }
  Record(static_cast<std::size_t>(index - m_base), failed ? kNaN : value);
}

void AskTellRun::Record(std::size_t i, double value) {
  m_request->values[i] = value;
  m_values[static_cast<std::size_t>(m_base) + i] = value;
  m_isTold[i] = 1;
  ++m_toldCount;
  if (std::isnan(value)) ++m_failures;
  m_best.Offer(value, std::span<const double>(m_request->points).subspan(i * m_n, m_n));
  if (--m_left > 0) return;
  m_lane->Answer();
  Advance();
}

std::vector<AskTellRun::Told> AskTellRun::told() const {
  std::vector<Told> out;
  out.reserve(static_cast<std::size_t>(m_toldCount));
  for (std::size_t i = 0; i < static_cast<std::size_t>(m_base); ++i) {
    out.push_back({static_cast<long long>(i), m_values[i]});
  }
  for (std::size_t i = 0; i < m_isTold.size(); ++i) {
    if (m_isTold[i]) out.push_back({m_base + static_cast<long long>(i), m_values[m_base + i]});
  }
  return out;
}

void AskTellRun::Replay(std::span<const Told> told, long long asked, std::uint64_t pointsHash,
                        const std::string& file) {
  const auto fail = [&file](const std::string& what) {
    throw std::runtime_error("tovsearch::Optimizer: state '" + file + "': " + what +
                             ": not a state of this run");
  };
  for (const Told& t : told) {
    const long long end = m_base + static_cast<long long>(m_isTold.size());
    if (m_done || t.index < m_base || t.index >= end) {
      fail("the answer for point " + std::to_string(t.index) + " is not one the run asks for");
    }
    const auto i = static_cast<std::size_t>(t.index - m_base);
    if (m_isTold[i]) fail("point " + std::to_string(t.index) + " is told twice");
    Record(i, t.value);
  }
  const long long end = m_base + static_cast<long long>(m_isTold.size());
  if (asked != m_base && asked != end) {
    fail(std::to_string(asked) + " points asked, where the run stands at " + std::to_string(end));
  }
  if (pointsHash != m_pointsHash) fail("the replayed run asks for other points");
  m_askedEnd = asked;
  m_giveOut = !m_done;
}

tovsearch::Result AskTellRun::result() const {
  if (m_done) return m_final;
  tovsearch::Result r;
  if (m_best.has) {
    r.x = m_best.x;
    r.value = m_best.value;
  }
  r.evaluations = m_toldCount;
  r.steps = m_steps;
  r.seed = m_options.seed;
  r.threads = 1;
  r.message = "running";
  return r;
}

}  // namespace tov_detail
