// Helpers shared by the searcher's tests: access to the protected steps, message capture,
// file reading and small objectives.
#ifndef TOVSEARCH_TESTING_SEARCH_FIXTURES_H_
#define TOVSEARCH_TESTING_SEARCH_FIXTURES_H_

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tovsearch/tovsearch.h"

namespace tov_testing {

// Opens the protected operations of the searcher to the tests.
class TestSearcher : public CTovSearcher {
 public:
  using CTovSearcher::ChangeRangeArgs;
  using CTovSearcher::InitPoints;
  using CTovSearcher::m_hasCenter;
  using CTovSearcher::ResetPoints;
};

// A message as the host receives it.
struct Received {
  unsigned int message;
  uintptr_t wParam;
  bool operator==(const Received& other) const {
    return message == other.message && wParam == other.wParam;
  }
};

inline Received Step() { return {WM_SEARCH_NOTIFY, NOTIFY_STEP}; }
inline Received Minimum() { return {WM_SEARCH_NOTIFY, NOTIFY_MINIMUM}; }
inline Received Progress(uintptr_t p) { return {WM_SEARCH_PROGRESS, p}; }

// Everything waiting in the queue, oldest first.
inline std::vector<Received> Drain(CTovMessageQueue& queue) {
  std::vector<Received> out;
  TovMessage m{};
  while (queue.Get(&m, 0) == 1) out.push_back({m.message, m.wParam});
  return out;
}

// A record with a queue and a stop event, the way a host sets one up.
struct Host {
  CTovMessageQueue queue;
  CTovEvent stop;
  _ThreadInfo info{};
  Host() {
    info.hWnd = &queue;
    info.hStop = &stop;
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text after the "\n*** <time>\n" header that every opening writes.
inline std::string AfterHeader(const std::string& text) {
  if (text.rfind("\n*** ", 0) != 0) return "<no header>";
  const std::size_t end = text.find('\n', 1);
  return end == std::string::npos ? "<no header end>" : text.substr(end + 1);
}

// A file name in a fresh temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const char* name) {
    char pattern[] = "/tmp/tovsearch-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    dir_ = dir != nullptr ? dir : "/tmp";
    path_ = dir_ + "/" + name;
  }
  ~TempFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* c_str() const { return path_.c_str(); }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace tov_testing

#endif  // TOVSEARCH_TESTING_SEARCH_FIXTURES_H_
