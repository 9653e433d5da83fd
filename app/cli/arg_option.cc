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

// "int", "log", "int,log" or "log,int".
bool ParseKind(const std::string& text, Argument* argument) {
  if (text == "int") {
    argument->integer = true;
  } else if (text == "log") {
    argument->log = true;
  } else if (text == "int,log" || text == "log,int") {
    argument->integer = argument->log = true;
  } else {
    return false;
  }
  return true;
}

// NAME=V: the argument held at V.
bool ParseFixed(const std::string& text, const std::string& quoted, Argument* argument,
                std::string* error) {
  if (!ParseBound(text, &argument->lower)) {
    *error = quoted + "expected [NAME=]LO:HI[:int|:log|:int,log] or NAME=V";
    return false;
  }
  if (!std::isfinite(argument->lower)) {
    *error = quoted + "the value must be finite";
    return false;
  }
  argument->upper = argument->lower;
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
  argument->integer = false;
  argument->log = false;
  const std::size_t colon = range.find(':');
  if (colon == std::string::npos) return ParseFixed(range, quoted, argument, error);
  const std::size_t second = range.find(':', colon + 1);
  if (second != std::string::npos && !ParseKind(range.substr(second + 1), argument)) {
    *error = quoted + "expected [NAME=]LO:HI[:int|:log|:int,log] or NAME=V";
    return false;
  }
  if (!ParseBound(range.substr(0, colon), &argument->lower) ||
      !ParseBound(range.substr(colon + 1, second - colon - 1), &argument->upper)) {
    *error = quoted + "the bounds must be numbers, as in x=-2:2";
    return false;
  }
  if (!std::isfinite(argument->lower) || !std::isfinite(argument->upper) ||
      !std::isfinite(argument->upper - argument->lower)) {
    *error = quoted + "the bounds must be finite";
    return false;
  }
  if (!(argument->lower < argument->upper)) {
    *error = quoted + "the lower bound must be below the upper (NAME=V fixes an argument)";
    return false;
  }
  if (argument->log && !(argument->lower > 0)) {
    *error = quoted + "a log scale needs bounds above 0";
    return false;
  }
  if (argument->integer && !(std::ceil(argument->lower) <= std::floor(argument->upper))) {
    *error = quoted + "no integer between the bounds";
    return false;
  }
  return true;
}

}  // namespace tov_app
