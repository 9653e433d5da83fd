#include "tovsearch/log/file_log.h"

#include <cstring>
#include <ctime>

#include "tovsearch/log/number_text.h"

namespace {

// Writes one number without reporting failure: only label writes are reported.
void WriteNumber(FILE* file, double value, const char* suffix) {
  char text[tov_detail::kNumberTextSize + 4];
  char* end = tov_detail::FormatG(value, text);
  const std::size_t suffixLength = std::strlen(suffix);
  std::memcpy(end, suffix, suffixLength);
  std::fwrite(text, 1, static_cast<std::size_t>(end - text) + suffixLength, file);
}

// "\n*** Wed Apr 05 07:59:10 2000\n": English names whatever the host's locale.
void FormatHeader(char* out, std::size_t size) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    std::snprintf(out, size, "\n*** \n");
    return;
  }
  const int day = (local.tm_wday >= 0 && local.tm_wday < 7) ? local.tm_wday : 0;
  const int month = (local.tm_mon >= 0 && local.tm_mon < 12) ? local.tm_mon : 0;
  std::snprintf(out, size, "\n*** %s %s %02d %02d:%02d:%02d %d\n", kDays[day], kMonths[month],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

}  // namespace

CTovFileLog::CTovFileLog() : m_name(nullptr), m_file(nullptr) {}

CTovFileLog::CTovFileLog(const char* name) : m_name(name), m_file(nullptr) {
  if (name != nullptr) Open();
}

CTovFileLog::CTovFileLog(const CTovFileLog& other) : m_name(other.m_name), m_file(nullptr) {}

CTovFileLog& CTovFileLog::operator=(const CTovFileLog& other) {
  if (this != &other) {
    Close();
    m_name = other.m_name;
  }
  return *this;
}

CTovFileLog::~CTovFileLog() { Close(); }

int CTovFileLog::Open() {
  if (m_name == nullptr) return 0;
  if (m_file != nullptr) return 1;
  m_file = std::fopen(m_name, "a+");
  if (m_file == nullptr) return 0;
  char header[64];
  FormatHeader(header, sizeof header);
  PutStr(header);
  return 1;
}

void CTovFileLog::Close() {
  if (m_file == nullptr) return;
  std::fflush(m_file);
  std::fclose(m_file);
  m_file = nullptr;
}

int CTovFileLog::PutStr(const char* text) {
  if (m_file == nullptr || text == nullptr) return 0;
  return std::fputs(text, m_file) >= 0 ? 1 : 0;
}

int CTovFileLog::PutVal(const char* label, double value) {
  if (PutStr(label) == 0) return 0;
  WriteNumber(m_file, value, "");
  return 1;
}

int CTovFileLog::PutVal(const char* label, const double* values, int count) {
  if (PutStr(label) == 0) return 0;
  for (int i = 0; i + 1 < count; ++i) WriteNumber(m_file, values[i], ", ");
  if (count >= 1) WriteNumber(m_file, values[count - 1], "");
  return 1;
}
