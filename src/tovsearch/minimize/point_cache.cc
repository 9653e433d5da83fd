#include "tovsearch/minimize/point_cache.h"

#include <algorithm>

namespace tov_detail {

PointCache::Claim PointCache::ClaimLocked(const std::vector<double>& x, double* value) {
  const auto [at, added] = m_entries.try_emplace(x);
  if (added) return Claim::kMine;
  if (!at->second.done) return Claim::kBusy;
  *value = at->second.value;
  return Claim::kKnown;
}

PointCache::Claim PointCache::ClaimOrWait(const std::vector<double>& x, double* value) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    const Claim claim = ClaimLocked(x, value);
    if (claim != Claim::kBusy) return claim;
    m_arrived.wait(lock);
  }
}

PointCache::Claim PointCache::TryClaim(const std::vector<double>& x, double* value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ClaimLocked(x, value);
}

std::size_t PointCache::Put(const std::vector<double>& x, double value) {
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = m_entries[x];
    entry.done = true;
    entry.value = value;
    Row row{value};
    row.insert(row.end(), x.begin(), x.end());
    m_rows.push_back(std::move(row));
    count = m_rows.size();
  }
  m_arrived.notify_all();
  return count;
}

void PointCache::Drop(const std::vector<double>& x) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto at = m_entries.find(x);
    if (at != m_entries.end() && !at->second.done) m_entries.erase(at);
  }
  m_arrived.notify_all();
}

std::size_t PointCache::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rows.size();
}

std::vector<PointCache::Row> PointCache::Rows(std::size_t count) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto end = m_rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_rows.size()));
  return std::vector<Row>(m_rows.begin(), end);
}

void PointCache::Restore(const std::vector<Row>& rows) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  m_rows.clear();
  for (const Row& row : rows) {
    Entry& entry = m_entries[std::vector<double>(row.begin() + 1, row.end())];
    entry.done = true;
    entry.value = row[0];
    m_rows.push_back(row);
  }
}

}  // namespace tov_detail
