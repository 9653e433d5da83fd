#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses the words after the program name; getopt_long may reorder the copy it is given.
struct Parsed {
  tov_app::ParseResult result;
  tov_app::Options options;
  std::string error;
};

Parsed Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tovsearch");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.result = tov_app::ParseOptions(static_cast<int>(words.size()), argv.data(),
                                        &parsed.options, &parsed.error);
  return parsed;
}

TEST(Options, NoOptionsGiveTheDefaultRun) {
  const Parsed p = Parse({});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun);
  EXPECT_STREQ(p.options.function->name, "rosenbrock");
  EXPECT_EQ(p.options.dimension, 4);
  EXPECT_EQ(p.options.lower, -2.0);
  EXPECT_EQ(p.options.upper, 2.0);
  EXPECT_EQ(p.options.scenario, 2);
  EXPECT_EQ(p.options.points, 20);
  EXPECT_EQ(p.options.steps, 1000);
  EXPECT_EQ(p.options.seed, 0u);
  EXPECT_LT(p.options.timeLimit, 0.0);
  EXPECT_TRUE(p.options.traceFile.empty());
  EXPECT_TRUE(p.options.reportFile.empty());
  EXPECT_TRUE(p.options.comment.empty());
  EXPECT_FALSE(p.options.quiet);
}

TEST(Options, LongAndShortFormsSetEveryField) {
  const std::vector<std::vector<std::string>> forms = {
      {"--function", "sphere", "--dim",      "7",          "--lower",      "-1.5",
       "--upper",    "3e0",    "--scenario", "0",          "--points",     "9",
       "--steps",    "0",      "--seed",     "4294967295", "--time-limit", "2.5",
       "--trace",    "t.txt",  "--report",   "r.txt",      "--comment",    "a b",
       "--quiet"},
      {"-f", "sphere", "-n7",        "-l", "-1.5", "-u", "3",     "-s", "0",     "-p", "9",   "-m",
       "0",  "-S",     "4294967295", "-T", "2.5",  "-t", "t.txt", "-r", "r.txt", "-c", "a b", "-q"},
      {"--function=sphere", "--dim=7", "--lower=-1.5", "--upper=3", "--scenario=0", "--points=9",
       "--steps=0", "--seed=4294967295", "--time-limit=2.5", "--trace=t.txt", "--report=r.txt",
       "--comment=a b", "-q"},
  };
  for (const std::vector<std::string>& words : forms) {
    SCOPED_TRACE(words[0]);
    const Parsed p = Parse(words);
    ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.error;
    EXPECT_STREQ(p.options.function->name, "sphere");
    EXPECT_EQ(p.options.dimension, 7);
    EXPECT_EQ(p.options.lower, -1.5);
    EXPECT_EQ(p.options.upper, 3.0);
    EXPECT_EQ(p.options.scenario, 0);
    EXPECT_EQ(p.options.points, 9);
    EXPECT_EQ(p.options.steps, 0);
    EXPECT_EQ(p.options.seed, 4294967295u);
    EXPECT_EQ(p.options.timeLimit, 2.5);
    EXPECT_EQ(p.options.traceFile, "t.txt");
    EXPECT_EQ(p.options.reportFile, "r.txt");
    EXPECT_EQ(p.options.comment, "a b");
    EXPECT_TRUE(p.options.quiet);
  }
}

TEST(Options, BoundsNotGivenComeFromTheChosenFunction) {
  // The bounds follow the function wherever --function stands among the options.
  Parsed p = Parse({"--upper", "100", "--function", "griewank"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.error;
  EXPECT_EQ(p.options.lower, -600.0);
  EXPECT_EQ(p.options.upper, 100.0);

  p = Parse({"-f", "styblinski-tang", "-l", "-4"});
  ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.error;
  EXPECT_EQ(p.options.lower, -4.0);
  EXPECT_EQ(p.options.upper, 5.0);
}

TEST(Options, HelpStopsParsingEvenAfterBadOptions) {
  EXPECT_EQ(Parse({"--help"}).result, tov_app::ParseResult::kHelp);
  EXPECT_EQ(Parse({"-q", "-h", "--points", "zero"}).result, tov_app::ParseResult::kHelp);
}

TEST(Options, BadUsageGivesOneLineNamingTheFault) {
  struct Case {
    std::vector<std::string> words;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--quiet=yes"}, "--quiet: takes no value"},
      {{"--points"}, "--points: a value is required"},
      {{"-m"}, "--steps: a value is required"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--points", "abc"}, "--points: 'abc' is not an integer from 1 to 1000000"},
      {{"--points", "0"}, "--points: '0' is not an integer from 1 to 1000000"},
      {{"--points", ""}, "--points: '' is not an integer from 1 to 1000000"},
      {{"--points", "12x"}, "--points: '12x' is not an integer from 1 to 1000000"},
      {{"--dim", "10001"}, "--dim: '10001' is not an integer from 1 to 10000"},
      {{"--steps", "-1"}, "--steps: '-1' is not an integer from 0 to 2147483647"},
      {{"--steps", "2147483648"}, "--steps: '2147483648' is not an integer from 0 to 2147483647"},
      {{"--scenario", "3"}, "--scenario: '3' is not an integer from 0 to 2"},
      {{"--seed", "-1"}, "--seed: '-1' is not an integer from 0 to 4294967295"},
      {{"--seed", "99999999999999999999"},
       "--seed: '99999999999999999999' is not an integer from 0 to 4294967295"},
      {{"--lower", "nan"}, "--lower: 'nan' is not a finite number"},
      {{"--upper", "inf"}, "--upper: 'inf' is not a finite number"},
      {{"--upper", "1e999"}, "--upper: '1e999' is not a finite number"},
      {{"--time-limit", "-1"}, "--time-limit: '-1' is not a number of seconds"},
      {{"--function", "nope"},
       "--function: unknown function 'nope' (one of sphere, rosenbrock, rastrigin, ackley, "
       "griewank, styblinski-tang)"},
      {{"--trace", ""}, "--trace: the file name is empty"},
      {{"--report="}, "--report: the file name is empty"},
      {{"--lower", "3", "--upper", "1"},
       "the box [3, 1] is empty or too wide: --lower must be below --upper"},
      {{"--lower", "1", "--upper", "1"},
       "the box [1, 1] is empty or too wide: --lower must be below --upper"},
      {{"--lower", "-1e308", "--upper", "1e308"},
       "the box [-1e+308, 1e+308] is empty or too wide: --lower must be below --upper"},
      {{"--points", "1000000", "--dim", "11"}, "--points times --dim is above 10000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Parsed p = Parse(c.words);
    EXPECT_EQ(p.result, tov_app::ParseResult::kError);
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(Options, CommentIsRefusedWithAControlCharacterAndItsPosition) {
  // Positions count characters, so the two-byte ö and ß before the newline count once each.
  struct Case {
    std::string comment;
    int position;  // of the first control character; 0: accepted
  };
  const Case cases[] = {
      {"plain text, 100% ~ done", 0},
      {"Größe", 0},
      {" ", 0},
      {"", 0},
      {"line\nbreak", 5},
      {"Größe\n", 6},
      {"ends with CR\r", 13},
      {"a\tb", 2},
      {"\x1b[31mred", 1},
      {"unit\x1f", 5},
      {"DEL\x7f", 4},
      {"two\r\nlines", 4},
  };
  for (const Case& c : cases) {
    for (const bool shortForm : {false, true}) {
      SCOPED_TRACE(testing::Message() << "comment " << testing::PrintToString(c.comment)
                                      << (shortForm ? " after -c" : " after --comment"));
      const Parsed p = Parse({shortForm ? "-c" : "--comment", c.comment});
      if (c.position == 0) {
        ASSERT_EQ(p.result, tov_app::ParseResult::kRun) << p.error;
        EXPECT_EQ(p.options.comment, c.comment);
      } else {
        EXPECT_EQ(p.result, tov_app::ParseResult::kError);
        EXPECT_EQ(p.error, "--comment: control character at position " +
                               std::to_string(c.position) + " (a comment is one line of text)");
      }
    }
  }
}

TEST(Options, HelpListsEveryOptionWithItsDefaultAndEveryFunction) {
  const std::string help = tov_app::HelpText();
  for (const char* option :
       {"--function NAME", "--dim N", "--lower X", "--upper X", "--scenario S", "--points N",
        "--steps N", "--seed N", "--time-limit SEC", "--trace FILE", "--report FILE",
        "--comment TEXT", "--quiet", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const char* text :
       {"(default rosenbrock)", "(default 4)", "(default 2)", "(default 20)", "(default 1000)",
        "  rosenbrock       [-2, 2]\n", "  ackley           [-32.768, 32.768]  (not smooth)\n",
        "  styblinski-tang  [-5, 5]\n"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
