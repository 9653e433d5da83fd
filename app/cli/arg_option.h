// The --arg [NAME=]LO:HI option: one argument of the problem with its bounds.
#ifndef TOVSEARCH_APP_CLI_ARG_OPTION_H_
#define TOVSEARCH_APP_CLI_ARG_OPTION_H_

#include <string>

#include "app/cli/options.h"

namespace tov_app {

// Parses `text` for argument number `position` (1-based; it is named x<position> when the text
// gives no name). Names are identifiers of at most 100 characters. False with a one-line
// `error` quoting the text when it is malformed, a bound is not finite, or LO >= HI.
bool ParseArgOption(const std::string& text, int position, Argument* argument, std::string* error);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_ARG_OPTION_H_
