// Test functions for the program, the tests and the benchmarks, each with its known minimum.
#ifndef TOVSEARCH_FUNCTIONS_TEST_FUNCTIONS_H_
#define TOVSEARCH_FUNCTIONS_TEST_FUNCTIONS_H_

#include "tovsearch/export.h"

namespace tov_functions {

// A function of n arguments with its usual box and its global minimum.
struct TestFunction {
  const char* name;
  FunPtr fun;
  double lower;  // default box, the same for every argument
  double upper;
  double argmin;     // every coordinate of the global minimiser
  double minPerArg;  // global minimum is n * minPerArg (0 for most)
  bool smooth;       // differentiable everywhere (the line search helps)
};

// Every built-in function; the list ends with an entry whose name is null.
extern const TestFunction kFunctions[];

// The entry named `name`, or null.
const TestFunction* FindFunction(const char* name);

// Functions of one variable (args[0]) for the interval minimiser.
double ShiftedSquare(double* args, int count);  // (t - 0.3)^2, minimum 0 at 0.3
double Cosine(double* args, int count);         // cos t, minimum -1 at pi
double Identity(double* args, int count);       // t, minimum at the lower end
double Constant5(double* args, int count);      // 5 everywhere

}  // namespace tov_functions

#endif  // TOVSEARCH_FUNCTIONS_TEST_FUNCTIONS_H_
