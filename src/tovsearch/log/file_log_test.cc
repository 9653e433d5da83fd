#include "tovsearch/log/file_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderLength = 30;  // "\n*** " + 24 characters + "\n"

// Whether `h` is "\n*** Www Mmm dd hh:mm:ss yyyy\n" with English names and fields in range.
bool IsHeader(const std::string& h) {
  const char shape[] = "\n*** ??? ??? 00 00:00:00 0000\n";  // '0' a digit, '?' a name
  if (h.size() != kHeaderLength) return false;
  for (std::size_t i = 0; i < kHeaderLength; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(h[i])) != 0;
    if (shape[i] == '0' ? !digit : (shape[i] != '?' && h[i] != shape[i])) {
      return false;
    }
  }
  const std::string days = "SunMonTueWedThuFriSat";
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::size_t day = days.find(h.substr(5, 3));
  const std::size_t month = months.find(h.substr(9, 3));
  auto number = [&h](std::size_t at) { return std::stoi(h.substr(at, 2)); };
  return day != std::string::npos && day % 3 == 0 && month != std::string::npos && month % 3 == 0 &&
         number(13) >= 1 && number(13) <= 31 && number(16) <= 23 && number(19) <= 59 &&
         number(22) <= 60;
}

// The header for a moment, formatted independently of the library (the C locale's names).
std::string HeaderAt(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "\n*** %a %b %d %H:%M:%S %Y\n", &local);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileLogTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("tovsearch_file_log_") + info->name() + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "trace.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Contents() const { return ReadFile(path_); }

  // Checks that `text` starts with a well-formed header and returns what follows it.
  static std::string AfterHeader(const std::string& text) {
    EXPECT_GE(text.size(), kHeaderLength);
    const std::string header = text.substr(0, kHeaderLength);
    EXPECT_TRUE(IsHeader(header)) << "header: [" << header << "]";
    return text.size() < kHeaderLength ? "" : text.substr(kHeaderLength);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(FileLogTest, UnnamedLogNeverOpensOrWrites) {
  CTovFileLog defaulted;
  CTovFileLog fromNull(nullptr);
  const double values[] = {1, 2};
  for (CTovFileLog* log : {&defaulted, &fromNull}) {
    EXPECT_EQ(log->m_name, nullptr);
    EXPECT_EQ(log->m_file, nullptr);
    EXPECT_EQ(log->Open(), 0);
    EXPECT_EQ(log->PutStr("text"), 0);
    EXPECT_EQ(log->PutVal("label", 1.0), 0);
    EXPECT_EQ(log->PutVal("label", values, 2), 0);
    log->Close();
    EXPECT_EQ(log->m_file, nullptr);
  }
}

TEST_F(FileLogTest, NamedConstructorOpensAndWritesTheHeaderAtOnce) {
  const std::time_t before = std::time(nullptr);
  {
    CTovFileLog log(path_.c_str());
    EXPECT_EQ(log.m_name, path_.c_str());
    EXPECT_NE(log.m_file, nullptr);
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(log.Open(), 1);
    log.Close();
    EXPECT_EQ(log.m_file, nullptr);
  }
  const std::time_t after = std::time(nullptr);
  const std::string text = Contents();
  EXPECT_EQ(AfterHeader(text), "");
  // The stamp is the local time of the opening (either side of a second boundary).
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) matched = matched || text == HeaderAt(t);
  EXPECT_TRUE(matched) << "header: [" << text << "]";
}

TEST_F(FileLogTest, WritesTextLabelsAndNumbersExactly) {
  {
    CTovFileLog log(path_.c_str());
    const double three[] = {1, 2.5, 0.0001};
    const double one[] = {-7};
    EXPECT_EQ(log.PutStr("plain text, no line end"), 1);
    EXPECT_EQ(log.PutStr(""), 1);
    EXPECT_EQ(log.PutVal("\nvalue: ", 0.95), 1);
    EXPECT_EQ(log.PutVal("\nlist: ", three, 3), 1);
    EXPECT_EQ(log.PutVal("\none: ", one, 1), 1);
    EXPECT_EQ(log.PutVal("\nnone: ", three, 0), 1);
    EXPECT_EQ(log.PutVal("\nnegative count: ", nullptr, -2), 1);
    EXPECT_EQ(log.PutVal("\nbig: ", 1.7e308), 1);
  }  // the destructor flushes and closes
  EXPECT_EQ(AfterHeader(Contents()),
            "plain text, no line end"
            "\nvalue: 0.95"
            "\nlist: 1, 2.5, 0.0001"
            "\none: -7"
            "\nnone: "
            "\nnegative count: "
            "\nbig: 1.7e+308");
}

struct NumberCase {
  double value;
  const char* text;
};

TEST_F(FileLogTest, NumbersTakeThePrintfGeneralForm) {
  const NumberCase cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {0.95, "0.95"},
      {-2.5, "-2.5"},
      {100, "100"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1234567, "1.23457e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123456789, "0.000123457"},
      {3.14159265358979, "3.14159"},
      {1.7e308, "1.7e+308"},
      {-1.7e308, "-1.7e+308"},
      {1e-300, "1e-300"},
      {5e-324, "4.94066e-324"},
      {2147483647.0, "2.14748e+09"},
  };
  std::string expected;
  {
    CTovFileLog log(path_.c_str());
    for (const NumberCase& c : cases) {
      EXPECT_EQ(log.PutVal("|", c.value), 1);
      expected += std::string("|") + c.text;
      // The same form as printf's "%g" in the C locale the test runs in.
      char printed[64];
      std::snprintf(printed, sizeof printed, "%g", c.value);
      EXPECT_STREQ(printed, c.text);
    }
  }
  EXPECT_EQ(AfterHeader(Contents()), expected);
}

TEST_F(FileLogTest, NumbersIgnoreADecimalCommaLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8",
                           "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::string(std::localeconv()->decimal_point) == ",") {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  {
    CTovFileLog log(path_.c_str());
    const double values[] = {0.5, 1234567};
    log.PutVal("v=", 2.5);
    log.PutVal(" l=", values, 2);
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(AfterHeader(Contents()), "v=2.5 l=0.5, 1.23457e+06") << "locale " << found;
}

TEST_F(FileLogTest, OpeningTwiceWritesOneHeader) {
  {
    CTovFileLog log(path_.c_str());
    EXPECT_EQ(log.Open(), 1);
    EXPECT_EQ(log.Open(), 1);
    log.PutStr("x");
  }
  EXPECT_EQ(AfterHeader(Contents()), "x");
}

TEST_F(FileLogTest, EachOpeningAppendsAHeaderAfterEarlierContent) {
  { std::ofstream(path_) << "earlier content"; }
  CTovFileLog log;
  log.m_name = path_.c_str();
  EXPECT_EQ(log.Open(), 1);
  log.PutStr("first");
  log.Close();
  EXPECT_EQ(log.Open(), 1);
  log.PutStr("second");
  log.Close();

  const std::string text = Contents();
  const std::string prefix = "earlier content";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  std::string rest = AfterHeader(text.substr(prefix.size()));
  ASSERT_EQ(rest.substr(0, 5), "first");
  EXPECT_EQ(AfterHeader(rest.substr(5)), "second");
}

TEST_F(FileLogTest, ClosedLogWritesNothingNotEvenTheLabel) {
  CTovFileLog log(path_.c_str());
  log.Close();
  const std::string before = Contents();
  const double values[] = {1};
  EXPECT_EQ(log.PutStr("text"), 0);
  EXPECT_EQ(log.PutVal("label", 1.0), 0);
  EXPECT_EQ(log.PutVal("label", values, 1), 0);
  EXPECT_EQ(log.m_file, nullptr);  // no write opens the file by itself
  EXPECT_EQ(Contents(), before);
}

TEST_F(FileLogTest, UnopenablePathFailsOpenAndEveryWrite) {
  const std::string missingDir = (dir_ / "missing" / "trace.log").string();
  const std::string directory = dir_.string();
  const double values[] = {1};
  for (const std::string& name : {missingDir, directory}) {
    SCOPED_TRACE(name);
    CTovFileLog log(name.c_str());
    EXPECT_EQ(log.m_file, nullptr);
    EXPECT_EQ(log.Open(), 0);
    EXPECT_EQ(log.PutStr("text"), 0);
    EXPECT_EQ(log.PutVal("label", 1.0), 0);
    EXPECT_EQ(log.PutVal("label", values, 1), 0);
  }
  EXPECT_FALSE(fs::exists(missingDir));
}

TEST_F(FileLogTest, KeepsTheReasonOfTheFirstFailureUntilTheNextOpening) {
  const std::string missing = (dir_ / "missing" / "trace.log").string();
  CTovFileLog unopenable(missing.c_str());
  EXPECT_EQ(unopenable.m_error, ENOENT);

  // A full device takes buffered writes; the failure shows when the buffer is flushed.
  CTovFileLog full("/dev/full");
  ASSERT_NE(full.m_file, nullptr);
  EXPECT_EQ(full.m_error, 0);
  full.PutVal("\nFun: ", 1.5);
  full.Close();
  EXPECT_EQ(full.m_error, ENOSPC);
  EXPECT_EQ(full.Open(), 1);
  EXPECT_EQ(full.m_error, 0);
  full.m_name = nullptr;  // the open stream stays; only the next opening would change
  full.Close();
  EXPECT_EQ(full.m_error, ENOSPC);

  CTovFileLog good(path_.c_str());
  good.PutVal("\nFun: ", 1.5);
  good.Close();
  EXPECT_EQ(good.m_error, 0);
}

TEST_F(FileLogTest, TheFileIsClosedOnExec) {
  CTovFileLog log(path_.c_str());
  ASSERT_NE(log.m_file, nullptr);
  EXPECT_NE(fcntl(fileno(log.m_file), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(FileLogTest, NewNameTakesEffectAtTheNextOpenAfterClose) {
  const std::string other = (dir_ / "other.log").string();
  CTovFileLog log(path_.c_str());
  log.m_name = other.c_str();
  EXPECT_EQ(log.Open(), 1);  // still open on the first file
  log.PutStr("a");
  log.Close();
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(log.Open(), 1);
  log.PutStr("b");
  log.Close();
  EXPECT_EQ(AfterHeader(Contents()), "a");
  EXPECT_EQ(AfterHeader(ReadFile(other)), "b");
}

TEST_F(FileLogTest, CopiesStartClosedWithTheSameName) {
  const std::string other = (dir_ / "other.log").string();
  {
    CTovFileLog original(path_.c_str());
    original.PutStr("from original;");

    CTovFileLog copy(original);
    EXPECT_EQ(copy.m_name, original.m_name);
    EXPECT_EQ(copy.m_file, nullptr);
    EXPECT_EQ(copy.PutStr("lost"), 0);

    CTovFileLog assigned(other.c_str());
    assigned.PutStr("closed by assignment");
    assigned = original;
    EXPECT_EQ(assigned.m_name, original.m_name);
    EXPECT_EQ(assigned.m_file, nullptr);
    EXPECT_EQ(assigned.PutStr("lost"), 0);

    CTovFileLog& same = original;
    original = same;  // self-assignment keeps the stream
    EXPECT_NE(original.m_file, nullptr);
    EXPECT_EQ(original.PutStr("still open"), 1);
  }
  EXPECT_EQ(AfterHeader(Contents()), "from original;still open");
  EXPECT_EQ(AfterHeader(ReadFile(other)), "closed by assignment");
}

}  // namespace
