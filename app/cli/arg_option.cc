#include "app/cli/arg_option.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "app/cli/number_check.h"

namespace tov_app {

namespace {

// A whole-text number in the C locale's form.
bool ParseBound(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, *value);
  return error == std::errc() && end == last;
}

bool IsIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

bool ParseArgOption(const std::string& text, int position, Argument* argument, std::string* error) {
  const std::string quoted = "--arg " + Quoted(text) + ": ";
  std::string range = text;
  // Built apart and moved in: copying text into the name sets off a false -Wrestrict of g++ 12.
  std::string name(1, 'x');
  name += std::to_string(position);
  argument->name = std::move(name);
  if (const std::size_t equals = text.find('='); equals != std::string::npos) {
    argument->name = text.substr(0, equals);
    range = text.substr(equals + 1);
    if (!IsIdentifier(argument->name)) {
      *error = quoted + "the name must be an identifier (letters, digits, _)";
      return false;
    }
  }
  const std::size_t colon = range.find(':');
  if (colon == std::string::npos || range.find(':', colon + 1) != std::string::npos) {
    *error = quoted + "expected [NAME=]LO:HI";
    return false;
  }
  if (!ParseBound(range.substr(0, colon), &argument->lower) ||
      !ParseBound(range.substr(colon + 1), &argument->upper)) {
    *error = quoted + "the bounds must be numbers, as in x=-2:2";
    return false;
  }
  if (!std::isfinite(argument->lower) || !std::isfinite(argument->upper) ||
      !std::isfinite(argument->upper - argument->lower)) {
    *error = quoted + "the bounds must be finite";
    return false;
  }
  if (!(argument->lower < argument->upper)) {
    *error = quoted + "the lower bound must be below the upper";
    return false;
  }
  return true;
}

}  // namespace tov_app
