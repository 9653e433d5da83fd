// The quality benchmark's test functions: standard bounded problems of 2 to 10 arguments from
// the global-optimisation collections and the Moré-Garbow-Hillstrom set, each with its box, its
// known global minimum on that box and a minimiser.
#ifndef TOVSEARCH_BENCH_QUALITY_FUNCTIONS_H_
#define TOVSEARCH_BENCH_QUALITY_FUNCTIONS_H_

#include <string>
#include <vector>

namespace tov_quality {

enum class Kind {
  kSmooth,          // differentiable, one basin, moderately conditioned
  kIllConditioned,  // narrow curved valleys, regression fits, badly scaled
  kMultimodal       // many local minima, or a non-smooth landscape
};

// kCentre holds the functions whose minimiser is the centre of the box. tovsearch evaluates
// the centre first (so do DIRECT and, from their starting point, the NLopt methods here), which
// solves them at once; they are reported apart so that they do not flatter anyone.
enum class Group { kMain, kCentre };

using Objective = double (*)(const double* x, int n);

struct TestFunction {
  std::string name;  // unique; as on the command line and in the tables
  Objective f;
  int dim;
  std::vector<double> lower, upper;  // per argument
  double fmin;                       // the global minimum on the box
  std::vector<double> xmin;          // a global minimiser
  Kind kind;
  Group group;
  std::string source;  // where the formula, the box and the minimum come from
  std::string note;    // published value, boxes of our choosing, moved boxes
};

// Every function, main group first.
const std::vector<TestFunction>& Functions();

const char* KindName(Kind kind);

// Checks the table against itself: each minimiser lies in its box and gives the stated minimum
// within 1e-6, the box centre solves exactly the centre group, and no value at the centre or at
// random points of the box is not finite or lies below the stated minimum. One line per fault.
std::vector<std::string> SelfCheck();

}  // namespace tov_quality

#endif  // TOVSEARCH_BENCH_QUALITY_FUNCTIONS_H_
