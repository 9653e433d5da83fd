#include "app/objective/block_plan.h"

#include <algorithm>

namespace tov_app {

namespace {

// The weight of a new time in the moving averages: a program whose cost changes (another region
// of the box, a busier machine) is followed within a few rounds, one odd block moves little.
constexpr double kNewWeight = 0.25;

double Mix(bool has, double average, double sample) {
  return has ? average + kNewWeight * (sample - average) : sample;
}

}  // namespace

int BlockPlan::Blocks(int points, int programs, double pointSeconds, double handOffSeconds) {
  const int most = std::max(1, std::min(points, programs));
  int best = 1;
  double bestSeconds = 0;
  for (int blocks = 1; blocks <= most; ++blocks) {
    const int longest = (points + blocks - 1) / blocks;
    const double seconds = longest * pointSeconds + (blocks > 1 ? 2 * handOffSeconds : 0.0);
    // Ties go to fewer blocks: fewer programs busy for the same time.
    if (blocks == 1 || seconds < bestSeconds) {
      best = blocks;
      bestSeconds = seconds;
    }
  }
  return best;
}

int BlockPlan::Choose(int points, int programs) const {
  const int most = std::max(1, std::min(points, programs));
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_hasPoint) return std::max(1, std::min(most, points / 2));
  return Blocks(points, programs, m_pointSeconds,
                m_hasHandOff ? m_handOffSeconds : kAssumedHandOffSeconds);
}

bool BlockPlan::KnowsPointTime() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasPoint;
}

void BlockPlan::Record(int answers, double restSeconds) {
  if (answers < 2) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_pointSeconds = Mix(m_hasPoint, m_pointSeconds, restSeconds / (answers - 1));
  m_hasPoint = true;
}

void BlockPlan::RecordHandOff(double seconds) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_handOffSeconds = Mix(m_hasHandOff, m_handOffSeconds, seconds);
  m_hasHandOff = true;
}

}  // namespace tov_app
