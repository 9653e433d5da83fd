// For the tests of external programs: whether a process group the tests started has ended.
#ifndef TOVSEARCH_TESTS_APP_PROCESS_GROUP_H_
#define TOVSEARCH_TESTS_APP_PROCESS_GROUP_H_

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace tov_test {

// The state letter and process group of process `pid` from /proc (false when it is gone).
inline bool ReadStat(const std::string& pid, char* state, long* group) {
  std::FILE* file = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
  if (file == nullptr) return false;
  char text[1024];
  const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[size] = '\0';
  // "pid (name) state ppid pgrp ...": the name may hold anything, so parse after its last ')'.
  const std::string stat(text);
  const std::size_t close = stat.rfind(')');
  long parent = 0;
  return close != std::string::npos &&
         std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", state, &parent, group) == 3;
}

// A killed grandchild is reparented to init and may stay a zombie for a while (some inits reap
// late), so zombies count as ended.
inline bool IsLive(char state) { return state != 'Z' && state != 'X'; }

inline bool ProcessIsLive(pid_t pid) {
  char state = 0;
  long group = 0;
  return ReadStat(std::to_string(pid), &state, &group) && IsLive(state);
}

// Whether any process of group `group` is alive.
inline bool GroupHasLiveProcess(pid_t group) {
  errno = 0;
  if (kill(-group, 0) == -1 && errno == ESRCH) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool live = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char state = 0;
    long member = 0;
    if (ReadStat(entry->d_name, &state, &member) && member == group && IsLive(state)) live = true;
  }
  closedir(proc);
  return live;
}

// Whether `ended` becomes true within a generous while: SIGKILL reaches the members of a group
// one by one, and each needs a moment to die.
template <typename Predicate>
bool Eventually(Predicate ended) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool GroupEnds(pid_t group) {
  return Eventually([group] { return !GroupHasLiveProcess(group); });
}

inline bool ProcessEnds(pid_t pid) {
  return Eventually([pid] { return !ProcessIsLive(pid); });
}

}  // namespace tov_test

#endif  // TOVSEARCH_TESTS_APP_PROCESS_GROUP_H_
