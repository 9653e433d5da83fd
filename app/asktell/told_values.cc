#include "app/asktell/told_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace tov_app {

namespace {

// A quoted word is cut to this many characters in a message.
constexpr std::size_t kQuoted = 40;

std::string Quoted(std::string_view word) {
  return "'" + std::string(word.substr(0, kQuoted)) + (word.size() > kQuoted ? "...'" : "'");
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) return words;
    const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

long long Index(std::string_view word, const std::function<void(const std::string&)>& fail) {
  long long index = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), index);
  if (error != std::errc() || end != word.data() + word.size() || index < 0) {
    fail("the index " + Quoted(word) + " is not a whole number, 0 or more");
  }
  return index;
}

double Value(std::string_view word, const std::function<void(const std::string&)>& fail) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error == std::errc::result_out_of_range)
    return std::strtod(std::string(word).c_str(), nullptr);
  if (error != std::errc() || end != word.data() + word.size()) {
    fail("the value " + Quoted(word) + " is not a number");
  }
  return value;
}

ToldValue FromJson(std::string_view line, const std::function<void(const std::string&)>& fail) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) fail("not a JSON object");
  if (!j.contains("index") || !j["index"].is_number_integer() || j["index"].get<long long>() < 0) {
    fail("no \"index\": a whole number, 0 or more");
  }
  if (!j.contains("value")) fail("no \"value\"");
  const nlohmann::json& v = j["value"];
  double value = std::numeric_limits<double>::quiet_NaN();
  if (v.is_number()) {
    value = v.get<double>();
  } else if (v.is_string()) {
    value = Value(v.get<std::string>(), fail);
  } else if (!v.is_null()) {
    fail("the \"value\" is not a number");
  }
  return {j["index"].get<long long>(), value, 0};
}

}  // namespace

std::vector<ToldValue> ReadToldValues(std::FILE* in, const std::string& source) {
  std::vector<ToldValue> told;
  std::string line;
  int number = 0;
  int c = 0;
  while (c != EOF) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    ++number;
    const auto fail = [&](const std::string& what) {
      throw std::runtime_error(source + " line " + std::to_string(number) + ": " + what);
    };
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    if (words.front().front() == '{') {
      ToldValue t = FromJson(line, fail);
      t.line = number;
      told.push_back(t);
      continue;
    }
    if (words.size() != 2)
      fail("need INDEX VALUE, found " + std::to_string(words.size()) + " words");
    told.push_back({Index(words[0], fail), Value(words[1], fail), number});
  }
  if (std::ferror(in) != 0) throw std::runtime_error("cannot read " + source);
  return told;
}

}  // namespace tov_app
