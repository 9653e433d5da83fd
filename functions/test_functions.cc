/*
 * Computes standard optimisation objectives and pairs them in one table with their boxes and known
 * minima. FindFunction scans that table by exact, case-sensitive name, so a caller gets evaluator,
 * bounds and expected result together. The one-variable functions at the end stay outside the
 * table and are called directly. No function here writes to its arguments or keeps state.
 */
#include "functions/test_functions.h"

#include <cmath>
#include <cstring>

namespace tov_functions {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sum of squares; minimum 0 at the origin.
double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// Rosenbrock's valley; minimum 0 at (1, ..., 1).
double Rosenbrock(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  return sum;
}

// Rastrigin's function; minimum 0 at the origin, a local minimum near every integer point.
double Rastrigin(double* x, int n) {
  // Cancels the -10 each cosine adds at the origin: for n = 2, 20 - 10 - 10 = 0.
  double sum = 10.0 * n;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i] - 10.0 * std::cos(2.0 * kPi * x[i]);
  return sum;
}

// Ackley's function; minimum 0 at the origin.
double Ackley(double* x, int n) {
  // With n = 0 the means below would divide zero by zero and give NaN.
  if (n <= 0) return 0.0;
  double squares = 0.0;
  double cosines = 0.0;
  for (int i = 0; i < n; ++i) {
    squares += x[i] * x[i];
    cosines += std::cos(2.0 * kPi * x[i]);
  }
  return -20.0 * std::exp(-0.2 * std::sqrt(squares / n)) - std::exp(cosines / n) + 20.0 +
         std::exp(1.0);
}

// Griewank's function; minimum 0 at the origin.
double Griewank(double* x, int n) {
  double sum = 0.0;
  double product = 1.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i] * x[i] / 4000.0;
    product *= std::cos(x[i] / std::sqrt(i + 1.0));
  }
  return sum - product + 1.0;
}

// Styblinski-Tang; minimum -39.16616570377142 n at (-2.903534..., ...).
double StyblinskiTang(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = x[i];
    const double t2 = t * t;
    sum += t2 * t2 - 16.0 * t2 + 5.0 * t;
  }
  // At t = -2.9035 a term is about 71.07 - 134.89 - 14.52 = -78.33, and half of it is the table's
  // -39.166 per argument.
  return 0.5 * sum;
}

}  // namespace

// The null name must stay last, since FindFunction stops there before strcmp could see it. Ackley
// is not marked smooth because its square root has a kink at the origin.
const TestFunction kFunctions[] = {
    {"sphere", Sphere, -5.0, 5.0, 0.0, 0.0, true},
    {"rosenbrock", Rosenbrock, -2.0, 2.0, 1.0, 0.0, true},
    {"rastrigin", Rastrigin, -5.12, 5.12, 0.0, 0.0, true},
    {"ackley", Ackley, -32.768, 32.768, 0.0, 0.0, false},
    {"griewank", Griewank, -600.0, 600.0, 0.0, 0.0, true},
    {"styblinski-tang", StyblinskiTang, -5.0, 5.0, -2.903534027771178, -39.16616570377142, true},
    {nullptr, nullptr, 0.0, 0.0, 0.0, 0.0, false},
};

const TestFunction* FindFunction(const char* name) {
  if (name == nullptr) return nullptr;
  for (const TestFunction* f = kFunctions; f->name != nullptr; ++f) {
    if (std::strcmp(f->name, name) == 0) return f;
  }
  return nullptr;
}

double ShiftedSquare(double* args, int) { return (args[0] - 0.3) * (args[0] - 0.3); }
double Cosine(double* args, int) { return std::cos(args[0]); }
double Identity(double* args, int) { return args[0]; }
double Constant5(double*, int) { return 5.0; }

}  // namespace tov_functions
