// Edits of checkpoint files for the tests: a word replaced and the checksum made right again,
// so that a test shows what the field checks refuse on their own.
#ifndef TOVSEARCH_TESTING_CHECKPOINT_FILES_H_
#define TOVSEARCH_TESTING_CHECKPOINT_FILES_H_

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tov_testing {

// 64-bit FNV-1a, written here from its definition in docs/checkpoint-format.md.
inline std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

// `text` with its last line (the checksum) computed again for what comes before it.
inline std::string Resigned(const std::string& text) {
  const std::size_t last = text.rfind("\nchecksum ");
  const std::string content = last == std::string::npos ? text : text.substr(0, last + 1);
  char line[40];
  std::snprintf(line, sizeof line, "checksum %016llx\n",
                static_cast<unsigned long long>(Fnv1a(content)));
  return content + line;
}

// `text` with word `word` (0: the key) of its first line with key `key` replaced by `to`.
inline std::string WithWord(const std::string& text, const std::string& key, int word,
                            const std::string& to) {
  std::size_t at = text.rfind(key + " ", 0) == 0 ? 0 : text.find("\n" + key + " ");
  if (at == std::string::npos) throw std::logic_error("no line " + key);
  if (at != 0) ++at;
  const std::size_t lineEnd = text.find('\n', at);
  for (int i = 0; i < word; ++i) {
    at = text.find(' ', at);
    if (at == std::string::npos || at > lineEnd) {
      throw std::logic_error("no word " + std::to_string(word) + " in " + key);
    }
    ++at;
  }
  std::size_t end = at;
  while (end < lineEnd && text[end] != ' ') ++end;
  return text.substr(0, at) + to + text.substr(end);
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace tov_testing

#endif  // TOVSEARCH_TESTING_CHECKPOINT_FILES_H_
