// Scenario 2: the line search after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tovsearch/testing/search_fixtures.h"
#include "tovsearch/tovsearch.h"

namespace {

using tov_testing::AfterHeader;
using tov_testing::Drain;
using tov_testing::Host;
using tov_testing::Minimum;
using tov_testing::ReadFile;
using tov_testing::Received;
using tov_testing::Step;
using tov_testing::TempFile;

int g_calls = 0;

// A smooth bowl away from the centre of the box, counting its evaluations.
double Bowl(double* x, int n) {
  ++g_calls;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (x[i] - 0.7) * (x[i] - 0.7) * (i + 1);
  return sum;
}

void Configure(CTovSearcher& s, int scenario, int points, int steps, const TempFile& trace) {
  s.AddArg(-2.0, 2.0);
  s.AddArg(-1.0, 3.0);
  s.m_fun = Bowl;
  s.m_scenario = scenario;
  s.m_maxPoints = points;
  s.m_maxSteps = steps;
  s.m_seed = 2024;
  s.m_log = 1;
  s.m_logName = trace.c_str();
}

// The values that follow `label` in the trace, in order.
std::vector<double> ValuesAfter(const std::string& text, const std::string& label) {
  std::vector<double> values;
  for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    values.push_back(std::strtod(text.c_str() + at + label.size(), nullptr));
  }
  return values;
}

TEST(GradientStep, OnePointPerStepRunsExactlyLikeScenarioOne) {
  TempFile one("one.txt");
  TempFile two("two.txt");
  CTovSearcher a;
  CTovSearcher b;
  Configure(a, 1, 1, 40, one);
  Configure(b, 2, 1, 40, two);
  a.Find(nullptr);
  b.Find(nullptr);
  EXPECT_EQ(AfterHeader(ReadFile(one.path())), AfterHeader(ReadFile(two.path())));
  EXPECT_EQ(a.m_minFun, b.m_minFun);
  EXPECT_EQ(a.m_calls, b.m_calls);
}

TEST(GradientStep, AcceptedLineMinimaLowerTheBestValueAndAreTraced) {
  TempFile trace("trace.txt");
  CTovSearcher s;
  Configure(s, 2, 6, 15, trace);
  g_calls = 0;
  Host host;
  s.Find(&host.info);
  const std::string text = AfterHeader(ReadFile(trace.path()));

  // Every step estimates a direction with two components.
  const std::vector<double> gradients = ValuesAfter(text, "\nGradient: ");
  EXPECT_EQ(gradients.size(), 15u);
  const std::size_t first = text.find("\nGradient: ");
  ASSERT_NE(first, std::string::npos);
  const std::string line = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1) << line;

  // Each accepted line minimum re-centres the windows and is at least as good as the best
  // value before it.
  const std::vector<double> online = ValuesAfter(text, "\nFun(on line): ");
  ASSERT_FALSE(online.empty());
  EXPECT_EQ(ValuesAfter(text, "\nResize(0):").size(), online.size());
  EXPECT_NE(text.find("\nResize(0):\nCenter: "), std::string::npos);
  for (std::size_t i = 1; i < online.size(); ++i) EXPECT_LE(online[i], online[i - 1]);

  // The record, the searcher and the best point agree; the line searches are counted.
  EXPECT_EQ(s.m_minFun, s.m_center.m_value);
  EXPECT_EQ(host.info.minFun, s.m_minFun);
  EXPECT_EQ(s.m_calls, g_calls);
  EXPECT_GT(s.m_calls, 6 * 16);

  // A step that improved and whose line minimum was then accepted sends two notifications.
  const std::vector<Received> messages = Drain(host.queue);
  bool twoInARow = false;
  for (std::size_t i = 2; i < messages.size(); ++i) {
    if (messages[i] == Step() && messages[i - 1] == Minimum() && messages[i - 2] == Minimum()) {
      twoInARow = true;
    }
  }
  EXPECT_TRUE(twoInARow);
}

TEST(GradientStep, TheLineSearchFindsLowerMinimaThanTheRandomStepsAlone) {
  TempFile one("one.txt");
  TempFile two("two.txt");
  CTovSearcher a;
  CTovSearcher b;
  Configure(a, 1, 6, 15, one);
  Configure(b, 2, 6, 15, two);
  a.Find(nullptr);
  b.Find(nullptr);
  EXPECT_LT(b.m_minFun, a.m_minFun);
}

}  // namespace
