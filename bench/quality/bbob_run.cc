#include "bench/quality/bbob_run.h"

#include <cmath>
#include <cstdio>

namespace tov_bbob {

double BbobRun::Target(int k) { return std::pow(10.0, 2.0 - k / 5.0); }

std::string BbobRun::CsvHeader() {
  std::string header = "method,function,dim,instance,budget,evaluations,best_gap,seconds";
  for (int k = 0; k < kTargets; ++k) header += ",t" + std::to_string(k);
  return header;
}

BbobRun::BbobRun(const BbobProblem& problem, long long budget)
    : problem_(problem), budget_(budget) {}

double BbobRun::Evaluate(std::span<const double> x) { return Count(problem_(x)); }

double BbobRun::Count(double value) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++evaluations_;
  if (evaluations_ > budget_) return value;
  const double gap = value - problem_.fopt();
  if (gap < best_gap_) {
    best_gap_ = gap;
    while (reached_ < kTargets && gap <= Target(reached_)) hits_[reached_++] = evaluations_;
  }
  return value;
}

std::string BbobRun::CsvLine(const std::string& method, double seconds) const {
  char head[256];
  std::snprintf(head, sizeof head, "%s,%d,%d,%d,%lld,%lld,%.6e,%.3f", method.c_str(),
                problem_.function(), problem_.dim(), problem_.instance(), budget_, evaluations(),
                best_gap_, seconds);
  std::string line = head;
  for (const long long h : hits_) {
    line += ',';
    line += std::to_string(h);
  }
  return line;
}

}  // namespace tov_bbob
