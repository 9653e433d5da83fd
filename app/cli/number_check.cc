#include "app/cli/number_check.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace tov_app {

namespace {

constexpr std::size_t kExcerptCharacters = 100;

// A whole word parsed by from_chars (the C locale's form, a leading '+' allowed); false when
// it is not all one number or out of the type's range.
template <typename T>
bool ParseWhole(const std::string& text, T* value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  const auto [end, error] = std::from_chars(first, last, *value);
  return error == std::errc() && end == last;
}

// An integral double within long long: 2^63 itself is not.
bool IntegralValue(const std::string& text, long long* value) {
  double number = 0.0;
  if (!ParseWhole(text, &number) || !std::isfinite(number) || number != std::floor(number)) {
    return false;
  }
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (number < -kTwoTo63 || number >= kTwoTo63) return false;
  *value = static_cast<long long>(number);
  return true;
}

}  // namespace

std::string Excerpt(const std::string& text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters == kExcerptCharacters) return text.substr(0, i) + "...";
    ++characters;
  }
  return text;
}

std::string Quoted(const std::string& text) { return "'" + Excerpt(text) + "'"; }

CLI::Validator IntegerIn(long long lowest, long long highest) {
  const std::string range =
      "an integer from " + std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [lowest, highest, range](std::string& text) -> std::string {
        long long value = 0;
        if (!ParseWhole(text, &value) && !IntegralValue(text, &value)) {
          return Quoted(text) + " is not " + range;
        }
        if (value < lowest || value > highest) return Quoted(text) + " is not " + range;
        text = std::to_string(value);
        return "";
      },
      "");
}

CLI::Validator FiniteNumber(Sign sign) {
  return CLI::Validator(
      [sign](std::string& text) -> std::string {
        double value = 0.0;
        if (!ParseWhole(text, &value) || !std::isfinite(value)) {
          return Quoted(text) + " is not a finite number";
        }
        if (sign == Sign::kNonNegative && !(value >= 0.0)) {
          return Quoted(text) + " is not a number of 0 or more";
        }
        if (sign == Sign::kPositive && !(value > 0.0)) {
          return Quoted(text) + " is not a number above 0";
        }
        return "";
      },
      "");
}

}  // namespace tov_app
