#include "tovsearch/log/file_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tovsearch/log/number_text.h"

namespace {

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

// The reason of a failed stdio call; a stream error without errno is an I/O error.
int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

CTovFileLog::CTovFileLog() : m_name(nullptr), m_file(nullptr), m_error(0) {}

CTovFileLog::CTovFileLog(const char* name) : m_name(name), m_file(nullptr), m_error(0) {
  if (name != nullptr) Open();
}

CTovFileLog::CTovFileLog(const CTovFileLog& other)
    : m_name(other.m_name), m_file(nullptr), m_error(0) {}

CTovFileLog& CTovFileLog::operator=(const CTovFileLog& other) {
  if (this != &other) {
    Close();
    m_name = other.m_name;
    m_error = 0;
  }
  return *this;
}

CTovFileLog::~CTovFileLog() { Close(); }

int CTovFileLog::Open() {
  if (m_name == nullptr) return 0;
  if (m_file != nullptr) return 1;
  m_error = 0;
  errno = 0;
  // "e": close-on-exec, so programs the host starts never inherit the file.
  m_file = std::fopen(m_name, "a+e");
  if (m_file == nullptr) {
    m_error = LastError();
    return 0;
  }
  char header[64];
  FormatHeader(header, sizeof header);
  PutStr(header);
  return 1;
}

void CTovFileLog::Close() {
  if (m_file == nullptr) return;
  errno = 0;
  if (std::fflush(m_file) != 0 && m_error == 0) m_error = LastError();
  errno = 0;
  if (std::fclose(m_file) != 0 && m_error == 0) m_error = LastError();
  m_file = nullptr;
}

int CTovFileLog::PutStr(const char* text) {
  if (m_file == nullptr || text == nullptr) return 0;
  errno = 0;
  if (std::fputs(text, m_file) >= 0) return 1;
  if (m_error == 0) m_error = LastError();
  return 0;
}

// Writes one number, then `suffix`; a failure is kept in m_error but not reported, since only
// label writes decide whether an entry goes on.
void CTovFileLog::PutNumber(double value, const char* suffix) {
  char text[tov_detail::kNumberTextSize + 4];
  char* end = tov_detail::FormatG(value, text);
  const std::size_t suffixLength = std::strlen(suffix);
  std::memcpy(end, suffix, suffixLength);
  const std::size_t size = static_cast<std::size_t>(end - text) + suffixLength;
  errno = 0;
  if (std::fwrite(text, 1, size, m_file) != size && m_error == 0) m_error = LastError();
}

int CTovFileLog::PutVal(const char* label, double value) {
  if (PutStr(label) == 0) return 0;
  PutNumber(value, "");
  return 1;
}

int CTovFileLog::PutVal(const char* label, const double* values, int count) {
  if (PutStr(label) == 0) return 0;
  for (int i = 0; i + 1 < count; ++i) PutNumber(values[i], ", ");
  if (count >= 1) PutNumber(values[count - 1], "");
  return 1;
}
