// The --arg [NAME=]LO:HI[:KIND] and --arg NAME=V options: one argument of the problem with its
// bounds and kind (int, log or int,log), or fixed at V.
#ifndef TOVSEARCH_APP_CLI_ARG_OPTION_H_
#define TOVSEARCH_APP_CLI_ARG_OPTION_H_

#include <string>

#include "app/cli/options.h"

namespace tov_app {

// Parses `text` for argument number `position` (1-based; it is named x<position> when the text
// gives no name). Names are identifiers of at most 100 characters. False with a one-line
// `error` quoting the text when it is malformed, a bound is not finite, LO >= HI, the kind is
// unknown, a log scale has LO <= 0, or an integer has no integer between its bounds (which are
// rounded inward: 0.5:3.5:int is 1 to 3).
bool ParseArgOption(const std::string& text, int position, Argument* argument, std::string* error);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_ARG_OPTION_H_
