#include "app/output/history_csv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/cli/number_check.h"

namespace tov_app {

namespace {

// A row's fields: its evaluation number, value and coordinates; false when it is not one.
bool ParseRow(const std::string& line, long long* evaluation, double* value,
              std::vector<double>* x) {
  std::istringstream fields(line);
  std::string field;
  std::vector<std::string> words;
  while (std::getline(fields, field, ',')) words.push_back(field);
  if (words.size() < 3) return false;
  char* end = nullptr;
  *evaluation = std::strtoll(words[0].c_str(), &end, 10);
  if (end == words[0].c_str() || *end != '\0') return false;
  *value = std::strtod(words[2].c_str(), &end);
  x->clear();
  for (std::size_t i = 3; i < words.size(); ++i) x->push_back(std::strtod(words[i].c_str(), &end));
  return true;
}

std::string Header(const std::vector<std::string>& names) {
  std::string header = "evaluation,step,value";
  for (const std::string& name : names) header += "," + name;
  return header + "\n";
}

}  // namespace

std::string ReadHistoryPoints(const std::string& file, const std::vector<std::string>& names,
                              std::vector<tovsearch::EvaluatedPoint>* points) {
  std::FILE* in = std::fopen(file.c_str(), "re");
  if (in == nullptr)
    return "--evaluated: cannot open " + Quoted(file) + ": " + std::strerror(errno);
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(in);
  const std::string header = Header(names);
  if (text.compare(0, header.size(), header) != 0) {
    return "--evaluated " + Quoted(file) +
           ": not a history of these arguments (its header is not " +
           Quoted(header.substr(0, header.size() - 1)) + ")";
  }
  std::istringstream rows(text.substr(header.size()));
  std::string line;
  for (int number = 2; std::getline(rows, line); ++number) {
    long long evaluation = 0;
    tovsearch::EvaluatedPoint point{{}, 0.0};
    if (!ParseRow(line, &evaluation, &point.value, &point.x) || point.x.size() != names.size()) {
      return "--evaluated " + Quoted(file) + " line " + std::to_string(number) +
             ": not a row of evaluation, step, value and " + std::to_string(names.size()) +
             " coordinates";
    }
    points->push_back(std::move(point));
  }
  return "";
}

History::~History() { Close(); }

std::string History::Open(const std::string& file, const std::vector<std::string>& names,
                          bool resume) {
  const std::string header = Header(names);
  struct stat status;
  if (resume && stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    m_file = std::fopen(file.c_str(), "r+e");
    if (m_file == nullptr) return "cannot open " + Quoted(file) + ": " + std::strerror(errno);
    if (!ReadKept(m_file, header)) {
      std::fclose(m_file);
      m_file = nullptr;
      return "--history " + Quoted(file) + ": not the history of this problem (another header)";
    }
    return "";
  }
  m_file = std::fopen(file.c_str(), "we");
  if (m_file == nullptr) return "cannot open " + Quoted(file) + ": " + std::strerror(errno);
  if (std::fputs(header.c_str(), m_file) < 0 && m_error == 0) m_error = errno;
  if (!resume) m_offset = 0;
  return "";
}

bool History::ReadKept(std::FILE* file, const std::string& header) {
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  if (text.compare(0, header.size(), header) != 0) return false;
  m_kept = text.substr(header.size());
  return true;
}

void History::AlignLocked(long long offset, int step) {
  if (m_offset) return;
  m_offset = offset;
  // Keep the resumed file's rows up to the checkpoint; later ones are being made again.
  std::istringstream rows(m_kept);
  std::string line;
  long long keptBytes = 0;
  long long position = 0;
  while (std::getline(rows, line)) {
    position += static_cast<long long>(line.size()) + 1;
    long long evaluation = 0;
    double value = 0.0;
    std::vector<double> x;
    if (!ParseRow(line, &evaluation, &value, &x) || evaluation > offset) break;
    keptBytes = position;
    m_any = true;
    m_lastValue = value;
    m_lastX = std::move(x);
    m_best.store(value, std::memory_order_relaxed);
  }
  if (keptBytes < static_cast<long long>(m_kept.size())) {
    const long long headerBytes = std::ftell(m_file) - static_cast<long long>(m_kept.size());
    if (std::fflush(m_file) != 0 || ftruncate(fileno(m_file), headerBytes + keptBytes) != 0) {
      if (m_error == 0) m_error = errno;
    }
  }
  std::fseek(m_file, 0, SEEK_END);
  m_kept.clear();
  for (Row& row : m_held) {
    if (!(row.value < m_best.load(std::memory_order_relaxed))) continue;
    row.evaluation += offset;
    row.step = std::max(row.step, step);
    m_best.store(row.value, std::memory_order_relaxed);
    Write(row);
  }
  m_held.clear();
}

void History::Write(const Row& row) {
  // Full precision, so a row can be fed back as a point; the C locale's form.
  if (std::fprintf(m_file, "%lld,%d,%.17g", row.evaluation, row.step, row.value) < 0 &&
      m_error == 0) {
    m_error = errno;
  }
  for (const double v : row.x) std::fprintf(m_file, ",%.17g", v);
  if (std::fputc('\n', m_file) == EOF && m_error == 0) m_error = errno;
  // Each row reaches the file at once: a run killed and resumed keeps every row it had made.
  if (std::fflush(m_file) != 0 && m_error == 0) m_error = errno;
  m_any = true;
  m_lastValue = row.value;
  m_lastX = row.x;
}

void History::Offer(long long evaluation, int step, double value, std::span<const double> x) {
  if (m_file == nullptr || std::isnan(value) || !(value < m_best.load(std::memory_order_relaxed))) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!(value < m_best.load(std::memory_order_relaxed))) return;
  Row row{evaluation, step, value, {x.begin(), x.end()}};
  if (!m_offset) {
    // Held until the numbering is known; the best so far filters only among the held rows.
    m_best.store(value, std::memory_order_relaxed);
    m_held.push_back(std::move(row));
    return;
  }
  m_best.store(value, std::memory_order_relaxed);
  row.evaluation += *m_offset;
  Write(row);
}

void History::Align(long long evaluations, long long here, int steps) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file == nullptr || m_offset) return;
  // The held rows were made in the step that this boundary ends.
  m_best.store(HUGE_VAL, std::memory_order_relaxed);
  AlignLocked(evaluations - here, std::max(steps - 1, 0));
}

void History::Finish(long long evaluations, long long here, int step, double value,
                     std::span<const double> x) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file == nullptr) return;
  if (!m_offset) {
    m_best.store(HUGE_VAL, std::memory_order_relaxed);
    AlignLocked(evaluations - here, step);
  }
  if (x.empty()) return;
  if (m_any && m_lastValue == value &&
      std::equal(x.begin(), x.end(), m_lastX.begin(), m_lastX.end())) {
    return;
  }
  Write({evaluations, step, value, {x.begin(), x.end()}});
}

int History::Close() {
  if (m_file == nullptr) return m_error;
  if (std::fflush(m_file) != 0 && m_error == 0) m_error = errno;
  if (std::fclose(m_file) != 0 && m_error == 0) m_error = errno;
  m_file = nullptr;
  return m_error;
}

}  // namespace tov_app
