/*
 * Checks that a formula given as text evaluates to exact values with the arguments in the order of
 * the names, that a bad one makes the constructor throw std::invalid_argument with a one-line
 * message, and that several threads can call one object at once.
 */
#include "app/objective/expr_objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using tov_app::ExprObjective;

TEST(ExprObjective, EvaluatesTheFormulaOfTheNamedArguments) {
  ExprObjective f("(1-x)^2 + 100*(y-x^2)^2", {"x", "y"});
  const double at[] = {1.0, 1.0};
  EXPECT_EQ(f(at), 0.0);
  // Here (1-0)^2 is 1 and 100*(0.5-0)^2 is 25; with x and y swapped the result would be 0.25 +
  // 6.25, so this point also pins the order of the arguments.
  const double other[] = {0.0, 0.5};
  EXPECT_EQ(f(other), 1.0 + 25.0);
  ExprObjective trig("sin(x1)*2", {"x1"});
  const double half[] = {M_PI / 2};
  EXPECT_EQ(trig(half), 2.0);
}

TEST(ExprObjective, ABadFormulaIsRefusedWithItsPositionBeforeAnyEvaluation) {
  struct Case {
    const char* expr;
    const char* message;
  };
  const Case cases[] = {
      {"x + * y", "(at position 5)"},
      {"(x + y", "--expr: "},
      {"x + z", "--expr: unknown name 'z' at position 5"},
      {"x + y2 + y", "unknown name 'y2' at position 5"},
      {"", "--expr: "},
      {"sinn(x) + y", "--expr: unknown function 'sinn' at position 1"},
      {"x + 2*Exp( y)", "--expr: unknown function 'Exp' at position 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      ExprObjective f(c.expr, {"x", "y"});
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

TEST(ExprObjective, ThreadsEvaluateAtOnceEachWithItsOwnParser) {
  ExprObjective f("a*a + b", {"a", "b"});
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after the joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&f, &wrong, t] {
      for (int k = 0; k < 2000; ++k) {
        const double x[] = {static_cast<double>(t), static_cast<double>(k)};
        if (f(x) != t * t + k) ++wrong[static_cast<unsigned>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
