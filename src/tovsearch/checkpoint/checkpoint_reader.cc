#include "tovsearch/checkpoint/checkpoint_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "tovsearch/checkpoint/checksum.h"

namespace tov_detail {

namespace {

// An error quotes at most this much of a word, however long the word.
constexpr std::size_t kQuoted = 100;

std::string Quote(std::string_view word) {
  std::string out = "'";
  out += word.substr(0, kQuoted);
  if (word.size() > kQuoted) out += "...";
  return out + "'";
}

template <typename T>
bool Parse(std::string_view word, T* value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

CheckpointReader::CheckpointReader(std::string text, std::string file)
    : m_text(std::move(text)), m_file(std::move(file)) {}

void CheckpointReader::Fail(const std::string& what) const {
  throw std::runtime_error("checkpoint '" + m_file + "' line " + std::to_string(m_line) + ": " +
                           what);
}

std::string_view CheckpointReader::Raw(const char* expected) {
  ++m_line;
  if (m_at >= m_text.size()) {
    if (m_text.empty()) Fail("empty file");
    Fail(std::string("ends where '") + expected + "' was expected");
  }
  const std::size_t end = m_text.find('\n', m_at);
  if (end == std::string::npos) Fail("truncated: the line has no end");
  const std::string_view line(m_text.data() + m_at, end - m_at);
  m_at = end + 1;
  return line;
}

bool CheckpointReader::Next(const char* key) const {
  const std::string_view k(key);
  const std::string_view rest(m_text.data() + m_at, m_text.size() - m_at);
  return rest.substr(0, k.size()) == k &&
         (rest.size() == k.size() || rest[k.size()] == ' ' || rest[k.size()] == '\n');
}

void CheckpointReader::Line(const char* key) {
  const std::string_view line = Raw(key);
  m_words.clear();
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    m_words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (m_words[0] != key) Fail(std::string("expected '") + key + "'");
  m_next = 1;
}

void CheckpointReader::Done() const {
  if (m_next != m_words.size()) Fail("unexpected " + Quote(m_words[m_next]));
}

std::string_view CheckpointReader::Word(const char* what) {
  if (m_next >= m_words.size()) Fail(std::string("missing ") + what);
  return m_words[m_next++];
}

double CheckpointReader::Double(const char* what) {
  const std::string_view word = Word(what);
  double v = 0.0;
  if (!Parse(word, &v)) Fail(std::string(what) + " " + Quote(word) + " is not a number");
  return v;
}

double CheckpointReader::Finite(const char* what) {
  const double v = Double(what);
  if (!std::isfinite(v)) Fail(std::string(what) + " is not finite");
  return v;
}

double CheckpointReader::Within(const char* what, double low, double high) {
  const double v = Finite(what);
  if (!(low <= v && v <= high)) Fail(std::string(what) + " out of range");
  return v;
}

double CheckpointReader::Positive(const char* what) {
  const double v = Finite(what);
  if (!(v > 0.0)) Fail(std::string(what) + " is not above 0");
  return v;
}

long long CheckpointReader::Integer(const char* what, long long low, long long high) {
  const std::string_view word = Word(what);
  long long v = 0;
  if (!Parse(word, &v)) Fail(std::string(what) + " " + Quote(word) + " is not an integer");
  if (v < low || v > high) Fail(std::string(what) + " " + Quote(word) + " out of range");
  return v;
}

unsigned CheckpointReader::Unsigned(const char* what) {
  const std::string_view word = Word(what);
  unsigned v = 0;
  if (!Parse(word, &v)) Fail(std::string(what) + " " + Quote(word) + " is not a 32-bit count");
  return v;
}

bool CheckpointReader::Flag(const char* what) { return Integer(what, 0, 1) == 1; }

void CheckpointReader::Checksum() {
  const std::string_view content(m_text.data(), m_at);
  if (m_at >= m_text.size()) {
    ++m_line;
    Fail("ends where 'checksum' was expected: a file of this version ends with its checksum");
  }
  Line("checksum");
  const std::string_view word = Word("checksum");
  std::uint64_t saved = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), saved, 16);
  if (word.size() != 16 || error != std::errc() || end != word.data() + word.size()) {
    Fail("checksum " + Quote(word) + " is not 16 hex digits");
  }
  Done();
  if (saved != Fnv1a64(content)) {
    Fail("the checksum does not match the content: the file was edited or damaged");
  }
  if (m_at != m_text.size()) {
    ++m_line;
    Fail("text after the checksum");
  }
}

}  // namespace tov_detail
