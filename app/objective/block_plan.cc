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

int BlockPlan::Blocks(int points, int programs, double pointSeconds, double tripSeconds) {
  const int most = std::max(1, std::min(points, programs));
  int best = 1;
  double bestSeconds = 0;
  for (int blocks = 1; blocks <= most; ++blocks) {
    const int longest = (points + blocks - 1) / blocks;
    // A block on another thread costs the wake-up of that thread and, when it ends last, ours:
    // two wake-ups, as many as a round trip.
    const double seconds = (2 * blocks - 1) * tripSeconds + longest * pointSeconds;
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
  const double trip =
      m_hasTrip ? std::max(0.0, m_firstSeconds - m_pointSeconds) : kAssumedTripSeconds;
  return Blocks(points, programs, m_pointSeconds, trip);
}

bool BlockPlan::KnowsPointTime() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasPoint;
}

void BlockPlan::Record(int answers, double firstSeconds, double restSeconds, bool fresh) {
  if (answers < 1) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!fresh) {
    m_firstSeconds = Mix(m_hasTrip, m_firstSeconds, firstSeconds);
    m_hasTrip = true;
  }
  if (answers > 1) {
    m_pointSeconds = Mix(m_hasPoint, m_pointSeconds, restSeconds / (answers - 1));
    m_hasPoint = true;
  }
}

}  // namespace tov_app
