// Reads a checkpoint's text line by line and word by word, each number checked for its kind and
// range; every refusal names the file and the line. Internal.
#ifndef TOVSEARCH_CHECKPOINT_CHECKPOINT_READER_H_
#define TOVSEARCH_CHECKPOINT_CHECKPOINT_READER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tov_detail {

class CheckpointReader {
 public:
  CheckpointReader(std::string text, std::string file);

  // Throws std::runtime_error "checkpoint 'FILE' line L: what".
  [[noreturn]] void Fail(const std::string& what) const;

  // The next line as it is, without its '\n'; refuses the end of the text and a last line
  // without its '\n' (a truncated file).
  std::string_view Raw(const char* expected);
  // The next line, which must be `key` alone or `key` and words; its words come next.
  void Line(const char* key);
  // Whether the next line is `key` alone or begins with `key` and a space.
  bool Next(const char* key) const;
  // Words of the line not read yet; refuses any.
  std::size_t Left() const { return m_words.size() - m_next; }
  void Done() const;

  std::string_view Word(const char* what);
  double Double(const char* what);  // nan and inf included
  double Finite(const char* what);
  double Within(const char* what, double low, double high);  // low <= v <= high
  double Positive(const char* what);                         // finite, above 0
  long long Integer(const char* what, long long low, long long high);
  unsigned Unsigned(const char* what);
  bool Flag(const char* what);  // 0 or 1

  // The last line: "checksum H" of every byte before it; then the end of the text.
  void Checksum();

 private:
  std::string m_text;
  std::string m_file;
  std::size_t m_at = 0;  // where the next line begins
  int m_line = 0;
  std::vector<std::string_view> m_words;
  std::size_t m_next = 0;
};

}  // namespace tov_detail

#endif  // TOVSEARCH_CHECKPOINT_CHECKPOINT_READER_H_
