// Checks of the numeric options, as CLI11 validators: one-line messages that quote the word given
// (its first 100 characters at most) and give the range with short numbers.
#ifndef TOVSEARCH_APP_CLI_NUMBER_CHECK_H_
#define TOVSEARCH_APP_CLI_NUMBER_CHECK_H_

#include <CLI/CLI.hpp>
#include <string>

namespace tov_app {

// The first 100 characters of `text` (whole UTF-8 characters), with "..." when it was longer.
std::string Excerpt(const std::string& text);

// `text` in single quotes, cut as by Excerpt.
std::string Quoted(const std::string& text);

// An integer from `lowest` to `highest`, also in float notation when its value is integral
// ("1e5", "2.0"); the word is rewritten in plain digits for the conversion that follows.
CLI::Validator IntegerIn(long long lowest, long long highest);

// A finite number (no nan, no inf), in the C locale's form.
enum class Sign { kAny, kNonNegative, kPositive };
CLI::Validator FiniteNumber(Sign sign);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_NUMBER_CHECK_H_
