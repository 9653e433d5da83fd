/*
 * Feeds command lines and TOML config files to ParseOptions and checks what comes back: a run with
 * its options filled in, a text to print, or a one-line error. The tests go through Parse, which
 * turns a list of words into an argv and hands back the result, the options and the text together.
 * Tables of cases then compare single fields or messages. Many messages are compared whole, so a
 * change of their wording has to be made here too. Tests that need input files write them to
 * gtest's temporary directory before parsing.
 */
#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What one call of ParseOptions left behind. The text is the error message after kError and the
// help or version text after kText.
struct Parsed {
  tov_app::ParseResult result;
  tov_app::Options options;
  std::string text;
};

// The words are taken by value because argv needs writable char pointers, which point into these
// strings until the call is over. The program name goes in first, before any pointer is taken,
// since an insertion moves the strings. As for main, argv ends with a null pointer that the count
// leaves out: {"--plain"} gives a count of 2 and three pointers.
Parsed Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tovsearch");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.result = tov_app::ParseOptions(static_cast<int>(words.size()), argv.data(),
                                        &parsed.options, &parsed.text);
  return parsed;
}

TEST(Options, NoOptionsGiveTheDefaultRun) {
  const Parsed p = Parse({});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
  EXPECT_STREQ(p.options.function->name, "rosenbrock");
  EXPECT_EQ(p.options.dimension, 4);
  // Without --arg the parser still fills in one argument per dimension, named by its position from
  // 1 and bounded by the function's box. The assertion stops the test before index 3 could reach
  // past the end.
  ASSERT_EQ(p.options.arguments.size(), 4u);
  EXPECT_EQ(p.options.arguments[3].name, "x4");
  EXPECT_EQ(p.options.arguments[3].lower, -2.0);
  EXPECT_EQ(p.options.arguments[3].upper, 2.0);
  EXPECT_FALSE(p.options.named);
  EXPECT_EQ(p.options.scenario, 2);
  EXPECT_EQ(p.options.points, 20);
  EXPECT_EQ(p.options.steps, 1000);
  EXPECT_EQ(p.options.seed, 0u);
  EXPECT_EQ(p.options.threads, 1);
  EXPECT_TRUE(p.options.polish);
  EXPECT_EQ(p.options.restarts, -1);
  EXPECT_EQ(p.options.searchTolerance, tovsearch::kDefaultSearchTolerance);
  // A limit given by the user must be above 0, so a negative value can only mean that none was
  // given.
  EXPECT_LT(p.options.timeLimit, 0.0);
  EXPECT_FALSE(p.options.json);
  EXPECT_FALSE(p.options.quiet);
}

TEST(Options, LongShortAndConfigFormsSetEveryField) {
  const std::string config = testing::TempDir() + "tovsearch-options.toml";
  {
    // The stream lives in its own scope, so it is closed and its text written out before Parse
    // reads the file.
    std::ofstream out(config);
    out << "function = \"sphere\"\ndim = 7\nlower = -1.5\nupper = 3\nscenario = 0\npoints = 9\n"
           "steps = 0\nseed = 4294967295\ntime-limit = 2.5\ntrace = \"t.txt\"\n"
           "report = \"r.txt\"\ncomment = \"a b\"\nquiet = true\n";
  }
  // The same settings in four spellings: long options with separate values, short options, long
  // options joined with =, and a config file. The separate -1.5 must be taken as the value of
  // --lower and not as an option, and 3e0 must give the same bound as 3.
  const std::vector<std::vector<std::string>> forms = {
      {"--function", "sphere", "--dim",      "7",          "--lower",      "-1.5",
       "--upper",    "3e0",    "--scenario", "0",          "--points",     "9",
       "--steps",    "0",      "--seed",     "4294967295", "--time-limit", "2.5",
       "--trace",    "t.txt",  "--report",   "r.txt",      "--comment",    "a b",
       "--quiet"},
      {"-f", "sphere", "-n", "7",     "-l", "-1.5", "-u",         "3",  "-s",
       "0",  "-p",     "9",  "-m",    "0",  "-S",   "4294967295", "-T", "2.5",
       "-t", "t.txt",  "-r", "r.txt", "-c", "a b",  "-q"},
      {"--function=sphere", "--dim=7", "--lower=-1.5", "--upper=3", "--scenario=0", "--points=9",
       "--steps=0", "--seed=4294967295", "--time-limit=2.5", "--trace=t.txt", "--report=r.txt",
       "--comment=a b", "-q"},
      {"--config", config},
  };
  for (const std::vector<std::string>& words : forms) {
    SCOPED_TRACE(words[0]);
    const Parsed p = Parse(words);
    ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
    EXPECT_STREQ(p.options.function->name, "sphere");
    EXPECT_EQ(p.options.dimension, 7);
    EXPECT_EQ(p.options.lower, -1.5);
    EXPECT_EQ(p.options.upper, 3.0);
    EXPECT_EQ(p.options.scenario, 0);
    EXPECT_EQ(p.options.points, 9);
    EXPECT_EQ(p.options.steps, 0);
    // 4294967295 is 2^32 - 1, the largest seed accepted; it does not fit a signed 32-bit integer.
    EXPECT_EQ(p.options.seed, 4294967295u);
    EXPECT_EQ(p.options.timeLimit, 2.5);
    EXPECT_EQ(p.options.traceFile, "t.txt");
    EXPECT_EQ(p.options.reportFile, "r.txt");
    EXPECT_EQ(p.options.comment, "a b");
    EXPECT_TRUE(p.options.quiet);
  }
  std::remove(config.c_str());
}

TEST(Options, BoundsNotGivenComeFromTheChosenFunction) {
  // The bound comes before the function on purpose: choosing griewank afterwards must fill in only
  // the missing lower bound, -600, and leave the 100 already given.
  Parsed p = Parse({"--upper", "100", "--function", "griewank"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
  EXPECT_EQ(p.options.lower, -600.0);
  EXPECT_EQ(p.options.upper, 100.0);
}

TEST(Options, ArgumentsTakeTheirNamesAndBoundsInOrder) {
  const Parsed p =
      Parse({"--expr", "x+y", "--arg", "x=-2:2", "--arg", "y=-1:3.5", "--arg", "0:1e3"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
  ASSERT_EQ(p.options.arguments.size(), 3u);
  EXPECT_TRUE(p.options.named);
  EXPECT_EQ(p.options.arguments[0].name, "x");
  EXPECT_EQ(p.options.arguments[1].upper, 3.5);
  // The third argument was given without a name and gets one from its position, counted from 1.
  EXPECT_EQ(p.options.arguments[2].name, "x3");
  EXPECT_EQ(p.options.arguments[2].upper, 1000.0);
}

TEST(Options, ArgumentsTakeTheirKindsAndAFixedValue) {
  struct Case {
    const char* text;
    double lower, upper;
    bool integer, log;
  };
  // A single value is stored as a range whose two ends are equal. The bounds of an integer
  // argument stay as written, so 0.5:3.5 is not narrowed to 1:3 here, and int and log may come in
  // either order.
  const Case cases[] = {
      {"n=1:64:int", 1, 64, true, false},
      {"r=1e-6:1:log", 1e-6, 1, false, true},
      {"k=0.5:3.5:int,log", 0.5, 3.5, true, true},
      {"k=2:30:log,int", 2, 30, true, true},
      {"c=2.5", 2.5, 2.5, false, false},
      {"c=-3", -3, -3, false, false},
      {"y=-1:1", -1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The formula is a constant, so it refers to no argument and fits whatever name the case
    // declares.
    const Parsed p = Parse({"--expr", "1", "--arg", c.text});
    ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
    // Using at() makes a missing argument fail the test with an exception instead of reading past
    // the end.
    const tov_app::Argument& a = p.options.arguments.at(0);
    EXPECT_EQ(a.lower, c.lower);
    EXPECT_EQ(a.upper, c.upper);
    EXPECT_EQ(a.integer, c.integer);
    EXPECT_EQ(a.log, c.log);
  }
}

TEST(Options, PlainTurnsTheHybridOff) {
  // One option moves three settings off their defaults, which are polish on, restarts at -1 and
  // the library's own search tolerance.
  const Parsed p = Parse({"--plain"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
  EXPECT_FALSE(p.options.polish);
  EXPECT_EQ(p.options.restarts, 0);
  EXPECT_EQ(p.options.searchTolerance, 0.0);
  EXPECT_FALSE(Parse({"--polish", "--no-polish"}).options.polish);  // the last one wins
  EXPECT_TRUE(Parse({"--no-polish", "--polish"}).options.polish);
}

TEST(Options, TheWidthsOfTheRoundsReachTheRun) {
  const Parsed p = Parse({"--polish-lanes", "8", "--line-points", "5"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
  // The check is made on what SearchOptions returns, since a field that is parsed but not carried
  // over would leave the search on its default without any error.
  const tovsearch::Options run = tov_app::SearchOptions(p.options);
  EXPECT_EQ(run.polish_lanes, 8);
  EXPECT_EQ(run.line_points, 5);
  const tovsearch::Options defaults = tov_app::SearchOptions(Parse({}).options);
  EXPECT_EQ(defaults.polish_lanes, 0);  // chosen by the run
  EXPECT_EQ(defaults.line_points, 0);
}

TEST(Options, HelpAndVersionAreTexts) {
  const Parsed help = Parse({"--help"});
  ASSERT_EQ(help.result, tov_app::ParseResult::kText);
  for (const char* text : {"Problem:", "Search:", "Output:", "--expr", "--command", "--arg",
                           "--threads", "--max-evals", "--json", "--history", "--config"}) {
    EXPECT_NE(help.text.find(text), std::string::npos) << text;
  }
  const Parsed version = Parse({"--version"});
  ASSERT_EQ(version.result, tov_app::ParseResult::kText);
  // A search with rfind from position 0 can match only at the very start, so this tests for a
  // prefix; the version after it is left open.
  EXPECT_EQ(version.text.rfind("tovsearch ", 0), 0u);
}

TEST(Options, BadUsageGivesOneLineNamingTheFault) {
  struct Case {
    std::vector<std::string> words;
    const char* error;  // a part of the message
  };
  // Some values are fine alone and fail only together: 1000000 points is the most --points takes,
  // but with 11 dimensions the product is 11000000, above the limit of 10000000. 1e999 is too
  // large for a double, and between 0.2 and 0.8 there is no integer to search.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--points"}, "--points"},
      {{"stray"}, "stray"},
      {{"--points", "abc"}, "--points"},
      {{"--points", "0"}, "--points"},
      {{"--dim", "10001"}, "--dim"},
      {{"--scenario", "3"}, "--scenario"},
      {{"--seed", "-1"}, "--seed"},
      {{"--threads", "-1"}, "--threads"},
      {{"--lower", "nan"}, "'nan' is not a finite number"},
      {{"--upper", "1e999"}, "is not a finite number"},
      {{"--time-limit", "0"}, "--time-limit"},
      {{"--function", "nope"}, "--function: unknown function 'nope' (one of sphere,"},
      {{"--trace", ""}, "--trace: the file name is empty"},
      {{"--lower", "3", "--upper", "1"}, "the box [3, 1] is empty or too wide"},
      {{"--points", "1000000", "--dim", "11"}, "above 10000000"},
      {{"--arg", "x=2:1"}, "--arg 'x=2:1': the lower bound must be below the upper"},
      {{"--arg", "x=-inf:1"}, "--arg 'x=-inf:1': the bounds must be finite"},
      {{"--arg", "x=a:1"}, "--arg 'x=a:1': the bounds must be numbers"},
      {{"--arg", "1x=0:1"}, "the name must be an identifier"},
      {{"--arg", "x=0:1:2"}, "expected [NAME=]LO:HI"},
      {{"--arg", "x=0:1", "--arg", "x=0:2"}, "the name 'x' is taken"},
      {{"--arg", "r=0:1:log"}, "--arg 'r=0:1:log': a log scale needs bounds above 0"},
      {{"--arg", "n=0.2:0.8:int"}, "--arg 'n=0.2:0.8:int': no integer between the bounds"},
      {{"--arg", "n=0:1:integer"}, "expected [NAME=]LO:HI[:int|:log|:int,log] or NAME=V"},
      {{"--arg", "c=nan"}, "--arg 'c=nan': the value must be finite"},
      {{"--arg", "x=0:1", "-n", "3"}, "--arg"},
      {{"--expr", "x", "--command", "cat"}, "--expr"},
      {{"--expr", "x1", "--function", "sphere"}, "--function cannot be combined"},
      {{"--comment", "a\nb"}, "--comment: control character at position 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Parsed p = Parse(c.words);
    EXPECT_EQ(p.result, tov_app::ParseResult::kError);
    EXPECT_NE(p.text.find(c.error), std::string::npos) << p.text;
    // This holds even for the comment that contains a newline, because the message gives the
    // position of the character and does not quote the text.
    EXPECT_EQ(p.text.find('\n'), std::string::npos) << p.text;
  }
}

TEST(Options, AnUnknownKeyInAConfigFileIsAnError) {
  const std::string config = testing::TempDir() + "tovsearch-bad.toml";
  {
    std::ofstream out(config);
    // The first key is valid, so the error has to come from the second.
    out << "points = 5\npionts = 6\n";
  }
  const Parsed p = Parse({"--config", config});
  EXPECT_EQ(p.result, tov_app::ParseResult::kError);
  // Only the key is looked for here; the full message with file and line is compared in
  // AConfigFileErrorNamesTheFileAndLine.
  EXPECT_NE(p.text.find("pionts"), std::string::npos) << p.text;
  std::remove(config.c_str());
}

TEST(Options, CommentIsRefusedWithAControlCharacterAndItsPosition) {
  // Positions count characters, so the two-byte ö and ß before the newline count once each.
  struct Case {
    std::string comment;
    int position;  // of the first control character; 0: accepted
  };
  // In the fifth case the newline is the 6th character but the 8th byte, as ö and ß take two bytes
  // each, so counting bytes would fail. With \r\n the first of the two is reported, at 4. Tab,
  // escape and DEL count as control characters too, while a lone space is accepted.
  const Case cases[] = {
      {"plain text, 100% ~ done", 0},
      {"Größe", 0},
      {" ", 0},
      {"line\nbreak", 5},
      {"Größe\n", 6},
      {"a\tb", 2},
      {"\x1b[31mred", 1},
      {"DEL\x7f", 4},
      {"two\r\nlines", 4},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the control characters, so a failure does not send them raw to the
    // terminal.
    SCOPED_TRACE(testing::PrintToString(c.comment));
    const Parsed p = Parse({"--comment", c.comment});
    if (c.position == 0) {
      ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
      EXPECT_EQ(p.options.comment, c.comment);
    } else {
      EXPECT_EQ(p.result, tov_app::ParseResult::kError);
      EXPECT_EQ(p.text, "--comment: control character at position " + std::to_string(c.position) +
                            " (a comment is one line of text)");
    }
  }
}

// A file in the test's scratch directory holding `text`; its path.
std::string ScratchFile(const std::string& name, const std::string& text) {
  // TempDir ends with a path separator, so the name can be appended directly.
  const std::string path = testing::TempDir() + name;
  // The temporary stream is destroyed at the end of this statement, which closes the file, so the
  // text is complete when the caller gets the path. A file left by an earlier run is overwritten.
  std::ofstream(path) << text;
  return path;
}

TEST(Options, IntegersInFloatNotationAreTakenWhenTheirValueIsIntegral) {
  // The value counts, not the notation: 2.5e1 is 25 and is accepted for a whole number, as are a
  // leading plus sign and a fraction of zero.
  const Parsed p = Parse({"--max-evals", "1e5", "--points", "2.5e1", "--steps", "+30", "--seed",
                          "4294967295.0", "--threads", "0"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
  EXPECT_EQ(p.options.maxEvals, 100000);
  EXPECT_EQ(p.options.points, 25);
  EXPECT_EQ(p.options.steps, 30);
  EXPECT_EQ(p.options.seed, 4294967295u);
  // This is 2^63 - 1, which a double cannot hold; the nearest double is 2^63, already out of
  // range. The test therefore fails if plain integers are read by way of a double.
  EXPECT_EQ(Parse({"--max-evals", "9223372036854775807"}).options.maxEvals, 9223372036854775807LL);
}

TEST(Options, NumbersOutOfRangeOrNotFiniteAreRefusedInShortWords) {
  // No message quotes a number longer than the word given or the range's own bounds.
  constexpr std::size_t kLongestMessage = 120;
  struct Case {
    std::vector<std::string> words;
    const char* error;  // the whole message
  };
  // The limits are tried just outside: 9223372036854775808 is 2^63 and 4294967296 is 2^32, each
  // one above the largest value allowed. 1e400 overflows a double and so counts as not finite. The
  // wording also tells two ranges apart: --time-limit must be above 0, while --eval-timeout
  // accepts 0.
  const Case cases[] = {
      {{"--max-evals", "9223372036854775808"},
       "--max-evals: '9223372036854775808' is not an integer from 1 to 9223372036854775807"},
      {{"--max-evals", "1e19"},
       "--max-evals: '1e19' is not an integer from 1 to 9223372036854775807"},
      {{"--max-evals", "9.3e18"},
       "--max-evals: '9.3e18' is not an integer from 1 to 9223372036854775807"},
      {{"--max-evals", "1.5"},
       "--max-evals: '1.5' is not an integer from 1 to 9223372036854775807"},
      {{"--max-evals", "0"}, "--max-evals: '0' is not an integer from 1 to 9223372036854775807"},
      {{"--points", "nan"}, "--points: 'nan' is not an integer from 1 to 1000000"},
      {{"--seed", "4294967296"}, "--seed: '4294967296' is not an integer from 0 to 4294967295"},
      {{"--time-limit", "nan"}, "--time-limit: 'nan' is not a finite number"},
      {{"--time-limit", "inf"}, "--time-limit: 'inf' is not a finite number"},
      {{"--time-limit", "-1"}, "--time-limit: '-1' is not a number above 0"},
      {{"--eval-timeout", "nan"}, "--eval-timeout: 'nan' is not a finite number"},
      {{"--eval-timeout", "inf"}, "--eval-timeout: 'inf' is not a finite number"},
      {{"--eval-timeout", "-1"}, "--eval-timeout: '-1' is not a number of 0 or more"},
      {{"--search-tolerance", "-0.5"}, "--search-tolerance: '-0.5' is not a number of 0 or more"},
      {{"--polish-lanes", "-1"}, "--polish-lanes: '-1' is not an integer from 0 to 64"},
      {{"--line-points", "65"}, "--line-points: '65' is not an integer from 0 to 64"},
      {{"--checkpoint-every", "1e400"}, "--checkpoint-every: '1e400' is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const Parsed p = Parse(c.words);
    EXPECT_EQ(p.result, tov_app::ParseResult::kError);
    EXPECT_EQ(p.text, c.error);
    EXPECT_LE(p.text.size(), kLongestMessage);
  }
}

TEST(Options, AMessageQuotesNoMoreThanAHundredCharactersOfAWord) {
  const std::string longWord(5000, 'a');
  // The long word reaches the message by five ways: as a function name, a number, an argument, a
  // stray word and an unknown option. Only the first element spells out its type, because the
  // element type of the list is deduced from it.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--function", longWord},
                                                {"--points", longWord},
                                                {"--arg", longWord},
                                                {longWord},
                                                {"--" + longWord}}) {
    SCOPED_TRACE(words[0].substr(0, 12));
    const Parsed p = Parse(words);
    ASSERT_EQ(p.result, tov_app::ParseResult::kError);
    // A run of 101 letters would mean that more than 100 were quoted; the dots checked next must
    // mark the cut. On failure only the size is printed, to keep 5000 letters out of the log.
    EXPECT_EQ(p.text.find(std::string(101, 'a')), std::string::npos) << p.text.size();
    EXPECT_NE(p.text.find("..."), std::string::npos) << p.text.substr(0, 200);
  }
}

TEST(Options, AConfigFileErrorNamesTheFileAndLine) {
  struct Case {
    const char* text;
    std::vector<std::string> more;  // on the command line too
    const char* error;              // the message after "--config 'FILE' "
  };
  const Case cases[] = {
      {"points = 5\npionts = 6\n", {}, "line 2: unknown key 'pionts'"},
      {"# a comment\n\nsteps = 1\n[search]\npoints = 3\n", {}, "line 4: unknown section 'search'"},
      {"steps = 1\npoints = \"abc\"\n",
       {},
       "line 2: --points: 'abc' is not an integer from 1 to 1000000"},
      {"time-limit = nan\n", {}, "line 1: --time-limit: 'nan' is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string config = ScratchFile("tovsearch-line.toml", c.text);
    std::vector<std::string> words = {"--config", config};
    const Parsed p = Parse(words);
    EXPECT_EQ(p.result, tov_app::ParseResult::kError);
    EXPECT_EQ(p.text, "--config '" + config + "' " + c.error);
    std::remove(config.c_str());
  }
  // A bad value on the command line is the command line's, not the file's.
  const std::string config = ScratchFile("tovsearch-line.toml", "points = 5\n");
  const Parsed p = Parse({"--config", config, "-p", "0"});
  // The file's own value is valid, so the 0 is the only fault. The message uses the long name
  // although the option was given as -p.
  EXPECT_EQ(p.text, "--points: '0' is not an integer from 1 to 1000000");
  std::remove(config.c_str());
}

TEST(Options, InputFilesThatAreNotRegularFilesOrTooLargeAreRefused) {
  const std::string fifo = testing::TempDir() + "tovsearch-options.fifo";
  // mkfifo fails if the name exists, so a FIFO left by an interrupted run has to go first.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One byte more than 1 MiB. The # signs make the whole file one TOML comment, so its size is its
  // only fault.
  const std::string big = ScratchFile("tovsearch-big.toml", std::string((1 << 20) + 1, '#'));
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // Reading these would not end well: opening a FIFO that has no writer blocks, and /dev/zero has
  // no end. The missing file is reported with the system's own error text.
  const Case cases[] = {
      {{"--config", fifo}, "--config '" + fifo + "': not a regular file"},
      {{"--config", "/dev/zero"}, "--config '/dev/zero': not a regular file"},
      {{"--config", big}, "--config '" + big + "': larger than 1 MiB"},
      {{"--config=" + testing::TempDir() + "no-such.toml"},
       "--config '" + testing::TempDir() + "no-such.toml': No such file or directory"},
      {{"--resume", fifo}, "--resume '" + fifo + "': not a regular file"},
      {{"--resume", "/dev/null"}, "--resume '/dev/null': not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Parsed p = Parse(c.words);  // returns at once: nothing opens the FIFO
    EXPECT_EQ(p.result, tov_app::ParseResult::kError);
    EXPECT_EQ(p.text, c.error);
  }
  std::remove(fifo.c_str());
  std::remove(big.c_str());
}

TEST(Options, TwoOutputsOnOneFileAreRefusedButACheckpointMayBeResumedInPlace) {
  const std::string dir = testing::TempDir();
  const std::string existing = ScratchFile("tovsearch-out.txt", "x\n");
  const std::string link = dir + "tovsearch-out-link.txt";
  // symlink, too, fails on a name that exists.
  std::remove(link.c_str());
  ASSERT_EQ(symlink(existing.c_str(), link.c_str()), 0);
  // This file must not exist, so that the first case tests paths that have no file behind them
  // yet.
  const std::string fresh = dir + "tovsearch-fresh.csv";
  std::remove(fresh.c_str());
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: accepted
  };
  // Two paths are the same file when they differ only by a "./" or when one is a link to the
  // other. The message quotes the path of the option it names second, such as the link given to
  // --report, and puts --history before --resume although the words come the other way round.
  // /dev/null may be shared by several outputs.
  const Case cases[] = {
      {{"--history", fresh, "--checkpoint", dir + "./tovsearch-fresh.csv"},
       "--history and --checkpoint name the same file '" + dir + "./tovsearch-fresh.csv'"},
      {{"--trace", existing, "--report", link},
       "--trace and --report name the same file '" + link + "'"},
      {{"--resume", existing, "--history", existing},
       "--history and --resume name the same file '" + existing + "'"},
      {{"--checkpoint", existing, "--resume", link}, ""},
      {{"--trace", "/dev/null", "--report", "/dev/null", "--history", "/dev/null"}, ""},
      {{"--trace", fresh, "--report", existing}, ""},
  };
  for (const Case& c : cases) {
    // The words at 0 and 2 are the first two options, which are enough to tell the cases apart.
    SCOPED_TRACE(c.words[0] + " " + c.words[2]);
    const Parsed p = Parse(c.words);
    if (c.error.empty()) {
      EXPECT_EQ(p.result, tov_app::ParseResult::kRun) << p.text;
    } else {
      EXPECT_EQ(p.result, tov_app::ParseResult::kError);
      EXPECT_EQ(p.text, c.error);
    }
  }
  std::remove(link.c_str());
  std::remove(existing.c_str());
}

}  // namespace
