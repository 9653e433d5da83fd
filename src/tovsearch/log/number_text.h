// Locale-independent text forms of numbers, shared by the log, the searcher's labels and every
// layer above that writes a number.
#ifndef TOVSEARCH_LOG_NUMBER_TEXT_H_
#define TOVSEARCH_LOG_NUMBER_TEXT_H_

#include <charconv>
#include <cstddef>
#include <string>

namespace tov_detail {

// Room for any "%g" form of a double (sign, 6 digits, point, exponent) or any int.
constexpr std::size_t kNumberTextSize = 32;

// Writes `value` as printf's "%g" does in the C locale; returns the end of the text.
inline char* FormatG(double value, char* first) {
  return std::to_chars(first, first + kNumberTextSize, value, std::chars_format::general, 6).ptr;
}

// Writes `value` in decimal; returns the end of the text.
inline char* FormatInt(int value, char* first) {
  return std::to_chars(first, first + kNumberTextSize, value).ptr;
}

// The shortest text that reads back to exactly `value` (17 significant digits at most), in the
// C locale: what the checkpoints, the summaries and the objective programs' input use.
inline std::string ShortestText(double value) {
  char text[kNumberTextSize];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace tov_detail

#endif  // TOVSEARCH_LOG_NUMBER_TEXT_H_
