#include "app/output/history_csv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace tov_app {

History::~History() { Close(); }

bool History::Open(const std::string& file, const std::vector<std::string>& names) {
  m_file = std::fopen(file.c_str(), "we");
  if (m_file == nullptr) return false;
  std::string header = "evaluation,step,value";
  for (const std::string& name : names) header += "," + name;
  header += "\n";
  if (std::fputs(header.c_str(), m_file) < 0 && m_error == 0) m_error = errno;
  return true;
}

void History::Row(long long evaluation, int step, double value, std::span<const double> x) {
  // Full precision, so a row can be fed back as a point; the C locale's form.
  if (std::fprintf(m_file, "%lld,%d,%.17g", evaluation, step, value) < 0 && m_error == 0) {
    m_error = errno;
  }
  for (const double v : x) std::fprintf(m_file, ",%.17g", v);
  if (std::fputc('\n', m_file) == EOF && m_error == 0) m_error = errno;
  m_any = true;
  m_lastValue = value;
  m_lastX.assign(x.begin(), x.end());
}

void History::Offer(long long evaluation, int step, double value, std::span<const double> x) {
  if (m_file == nullptr || std::isnan(value) || !(value < m_best.load(std::memory_order_relaxed))) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!(value < m_best.load(std::memory_order_relaxed))) return;
  m_best.store(value, std::memory_order_relaxed);
  Row(evaluation, step, value, x);
}

void History::Finish(long long evaluation, int step, double value, std::span<const double> x) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file == nullptr || x.empty()) return;
  if (m_any && m_lastValue == value &&
      std::equal(x.begin(), x.end(), m_lastX.begin(), m_lastX.end())) {
    return;
  }
  Row(evaluation, step, value, x);
}

int History::Close() {
  if (m_file == nullptr) return m_error;
  if (std::fflush(m_file) != 0 && m_error == 0) m_error = errno;
  if (std::fclose(m_file) != 0 && m_error == 0) m_error = errno;
  m_file = nullptr;
  return m_error;
}

}  // namespace tov_app
