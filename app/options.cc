/*
 * Turns the command line into a checked Options value and builds the matching help text.
 * ParseOptions reads options one by one with getopt_long, checking each value by itself and
 * stopping at the first error; checks that involve several options wait until the scan is over.
 * HelpText takes its defaults, limits and function list from the same constants and tables that
 * the parser uses, so the two agree on them.
 */
#include "app/options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace tov_app {

namespace {

// Indexed by scenario code; ScenarioName guards the range.
const char* const kScenarioNames[] = {
    "fixed windows",
    "adaptive windows",
    "adaptive windows with line search",
};

// Short options; the leading ':' makes getopt_long report a missing value as ':'.
const char kShortOptions[] = ":f:n:l:u:s:p:m:S:T:t:r:c:qh";

// The last field of each entry is the short option's letter, so both spellings reach the same case
// of the switch. The all-null entry ends the table for getopt_long and for OptionName.
const option kLongOptions[] = {
    {"function", required_argument, nullptr, 'f'},
    {"dim", required_argument, nullptr, 'n'},
    {"lower", required_argument, nullptr, 'l'},
    {"upper", required_argument, nullptr, 'u'},
    {"scenario", required_argument, nullptr, 's'},
    {"points", required_argument, nullptr, 'p'},
    {"steps", required_argument, nullptr, 'm'},
    {"seed", required_argument, nullptr, 'S'},
    {"time-limit", required_argument, nullptr, 'T'},
    {"trace", required_argument, nullptr, 't'},
    {"report", required_argument, nullptr, 'r'},
    {"comment", required_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The option as the user is told about it: its long name.
std::string OptionName(int code) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == code) return std::string("--") + o->name;
  }
  // Reached for a code without a table entry, which is shown as a short option.
  return std::string("-") + static_cast<char>(code);
}

// A whole-text integer in [min, max].
bool ParseInteger(const char* text, long long min, long long max, long long* value) {
  // strtoll would read an empty text as 0 and leave `end` on its terminating zero, so without this
  // test it would pass as a valid 0.
  if (*text == '\0') return false;
  // strtoll reports overflow only through errno and never clears it, so a stale value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // A text such as "12x" fails here because `end` stops at the 'x'. `value` is written only on
  // success.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

// A whole-text finite number.
bool ParseNumber(const char* text, double* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Overflow makes strtod return infinity, so "1e999" is refused here along with "inf" and "nan".
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string FunctionNames() {
  std::string names;
  for (const tov_functions::TestFunction* f = tov_functions::kFunctions; f->name != nullptr; ++f) {
    if (!names.empty()) names += ", ";
    names += f->name;
  }
  return names;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The 1-based position, in UTF-8 characters, of the first control character (a byte below
// 0x20, tab included, or DEL) in `text`, or 0 when there is none. Such a byte in the comment
// would break the report's one comment line into several or garble it on a terminal.
int ControlCharacterPosition(const char* text) {
  int position = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é" followed by a tab, the bytes C3 A9
    // 09 move the position to 1, leave it there, then move it to 2, which is returned.
    if ((byte & 0xC0) != 0x80) ++position;  // continuation bytes belong to the character before
    if (byte < 0x20 || byte == 0x7F) return position;
  }
  return 0;
}

// Appends printf-formatted text; the attribute has the compiler check every format and its
// values against each other.
[[gnu::format(printf, 2, 3)]] void Append(std::string* text, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::va_list again;
  // The measuring call below uses up `values`, so the writing call needs its own copy.
  va_copy(again, values);
  // With a null buffer of size 0, vsnprintf writes nothing and returns the length the text needs,
  // without the terminating zero.
  const int length = std::vsnprintf(nullptr, 0, format, values);
  va_end(values);
  // An empty result or a formatting error (a negative length) leaves `text` as it was.
  if (length > 0) {
    const std::size_t start = text->size();
    // One byte more than the text, because vsnprintf also writes a terminating zero.
    text->resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text->data() + start, static_cast<std::size_t>(length) + 1, format, again);
    text->resize(start + static_cast<std::size_t>(length));  // drop the terminating zero
  }
  va_end(again);
}

}  // namespace

const char* ScenarioName(int scenario) {
  return scenario >= 0 && scenario <= 2 ? kScenarioNames[scenario] : nullptr;
}

// A repeated option overrides its earlier value. After kError or kHelp, `options` may be partly
// filled, with the bounds not yet taken from the function, so it is fit for use only after kRun.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  bool lowerGiven = false;
  bool upperGiven = false;
  // Stores the message and yields kError, so that each check can report and leave in a single
  // return statement.
  const auto fail = [error](std::string message) {
    *error = std::move(message);
    return ParseResult::kError;
  };
  const auto badInteger = [&fail](int code, const char* text, long long min, long long max) {
    return fail(OptionName(code) + ": " + Quoted(text) + " is not an integer from " +
                std::to_string(min) + " to " + std::to_string(max));
  };

  // The messages are ours, one line each; optind 0 restarts the scan for every call.
  opterr = 0;
  // In glibc, 0 also resets the scanner's internal state, which the usual start value of 1 does
  // not.
  optind = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    long long integer = 0;
    switch (code) {
      case 'f': {
        const tov_functions::TestFunction* f = tov_functions::FindFunction(optarg);
        if (f == nullptr) {
          return fail("--function: unknown function " + Quoted(optarg) + " (one of " +
                      FunctionNames() + ")");
        }
        options->function = f;
        break;
      }
      case 'n':
        if (!ParseInteger(optarg, 1, kMaxDimension, &integer)) {
          return badInteger(code, optarg, 1, kMaxDimension);
        }
        options->dimension = static_cast<int>(integer);
        break;
      case 'l':
      case 'u': {
        double bound = 0.0;
        if (!ParseNumber(optarg, &bound)) {
          return fail(OptionName(code) + ": " + Quoted(optarg) + " is not a finite number");
        }
        (code == 'l' ? options->lower : options->upper) = bound;
        (code == 'l' ? lowerGiven : upperGiven) = true;
        break;
      }
      case 's':
        if (!ParseInteger(optarg, 0, 2, &integer)) return badInteger(code, optarg, 0, 2);
        options->scenario = static_cast<int>(integer);
        break;
      case 'p':
        if (!ParseInteger(optarg, 1, kMaxPoints, &integer)) {
          return badInteger(code, optarg, 1, kMaxPoints);
        }
        options->points = static_cast<int>(integer);
        break;
      case 'm':
        if (!ParseInteger(optarg, 0, INT_MAX, &integer))
          return badInteger(code, optarg, 0, INT_MAX);
        options->steps = static_cast<int>(integer);
        break;
      case 'S':
        // UINT_MAX fits in a long long, so the whole unsigned range passes through the shared
        // integer parser.
        if (!ParseInteger(optarg, 0, UINT_MAX, &integer)) {
          return badInteger(code, optarg, 0, UINT_MAX);
        }
        options->seed = static_cast<unsigned int>(integer);
        break;
      case 'T': {
        double seconds = 0.0;
        // A negative number is refused because the field uses values below 0 to mean that there is
        // no limit.
        if (!ParseNumber(optarg, &seconds) || seconds < 0.0) {
          return fail("--time-limit: " + Quoted(optarg) + " is not a number of seconds");
        }
        options->timeLimit = seconds;
        break;
      }
      case 't':
        if (*optarg == '\0') return fail("--trace: the file name is empty");
        options->traceFile = optarg;
        break;
      case 'r':
        if (*optarg == '\0') return fail("--report: the file name is empty");
        options->reportFile = optarg;
        break;
      case 'c':
        // Checked here so that the report can print the comment as it stands, on one line.
        if (const int position = ControlCharacterPosition(optarg); position != 0) {
          return fail("--comment: control character at position " + std::to_string(position) +
                      " (a comment is one line of text)");
        }
        options->comment = optarg;
        break;
      case 'q':
        options->quiet = true;
        break;
      case 'h':
        // Returns at once: options after --help are not looked at, while a bad one before it has
        // already been reported.
        return ParseResult::kHelp;
      case ':':
        // The leading ':' in the short options brings a missing value here, with the option's code
        // in optopt.
        return fail(OptionName(optopt) + ": a value is required");
      default: {  // '?': an unknown option, or a value given to an option that takes none
        // For a long option, getopt_long has already moved optind past the word. "--quiet=1"
        // arrives with optopt 'q' and is told that it takes no value; an unknown "--foo" arrives
        // with optopt 0 and is quoted whole below.
        const char* word = argv[optind - 1];
        if (optopt != 0 && std::strncmp(word, "--", 2) == 0) {
          return fail(OptionName(optopt) + ": takes no value");
        }
        if (optopt != 0)
          return fail("unknown option " + Quoted(std::string{'-', static_cast<char>(optopt)}));
        return fail("unknown option " + Quoted(word));
      }
    }
  }
  // getopt_long by default moves words that are not options behind the options, so any left over
  // are found from optind on.
  if (optind < argc) return fail("unexpected argument " + Quoted(argv[optind]));

  // Done after the scan, since --function may follow --lower or --upper on the command line. The
  // flags are needed because 0 is a valid bound and cannot stand for "not given".
  if (!lowerGiven) options->lower = options->function->lower;
  if (!upperGiven) options->upper = options->function->upper;
  // Equal bounds are refused as well. The difference can overflow even when both bounds are
  // finite: from -1e308 to 1e308 it would be 2e308, beyond the range of a double.
  if (!(options->lower < options->upper) || !std::isfinite(options->upper - options->lower)) {
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, "[%g, %g]", options->lower, options->upper);
    return fail(std::string("the box ") + bounds +
                " is empty or too wide: --lower must be below --upper");
  }
  // Widened before multiplying, because the largest values allowed singly give 10000000000, too
  // much for a 32-bit int. With 1000000 points, 10 arguments just pass and 11 are refused.
  if (static_cast<long long>(options->points) * options->dimension > kMaxCoordinates) {
    return fail("--points times --dim is above " + std::to_string(kMaxCoordinates));
  }
  return ParseResult::kRun;
}

std::string HelpText() {
  // A default-constructed Options supplies the defaults shown, so changing one in the struct
  // changes the help too.
  const Options defaults;
  std::string text =
      "Usage: tovsearch [OPTION]...\n"
      "Minimise a built-in test function over a box by adaptive random search.\n"
      "\n";
  Append(&text, "  -f, --function NAME   function to minimise (default %s)\n",
         defaults.function->name);
  Append(&text, "  -n, --dim N           number of arguments, 1 to %d (default %d)\n",
         kMaxDimension, defaults.dimension);
  text +=
      "  -l, --lower X         lower bound of every argument (default: the function's)\n"
      "  -u, --upper X         upper bound of every argument (default: the function's)\n";
  Append(&text, "  -s, --scenario S      search scenario, 0 to 2 (default %d):\n",
         defaults.scenario);
  // The range repeats the one that ScenarioName and --scenario accept; outside it, ScenarioName
  // returns null, which must not reach %s.
  for (int s = 0; s <= 2; ++s) {
    Append(&text, "                          %d  %s\n", s, ScenarioName(s));
  }
  Append(&text, "  -p, --points N        sample points per step, 1 to %d (default %d)\n",
         kMaxPoints, defaults.points);
  Append(&text, "  -m, --steps N         step limit, 0 or more (default %d)\n", defaults.steps);
  Append(&text,
         "  -S, --seed N          random seed, 1 to %u; 0 draws one, shown in the\n"
         "                        summary (default 0)\n",
         UINT_MAX);
  text +=
      "  -T, --time-limit SEC  stop the run after SEC seconds (default: no limit)\n"
      "  -t, --trace FILE      append a trace of every step to FILE\n"
      "  -r, --report FILE     append the report of the run to FILE\n"
      "  -c, --comment TEXT    comment line of the report: one line of text, without tabs\n"
      "                        or other control characters\n"
      "  -q, --quiet           no progress display\n"
      "  -h, --help            show this help and exit\n"
      "\n"
      "Functions and their default boxes:\n";
  // The table ends at the entry whose name is null, so a function added before it appears here and
  // in the unknown-function message.
  for (const tov_functions::TestFunction* f = tov_functions::kFunctions; f->name != nullptr; ++f) {
    Append(&text, "  %-16s [%g, %g]%s\n", f->name, f->lower, f->upper,
           f->smooth ? "" : "  (not smooth)");
  }
  text +=
      "\n"
      "Progress goes to stderr: a bar on a terminal, plain lines otherwise. Ctrl+C stops the\n"
      "run; the summary is still printed and the report written.\n"
      "Exit status: 0 done, 1 a trace or report file cannot be opened, 2 bad usage.\n";
  return text;
}

}  // namespace tov_app
