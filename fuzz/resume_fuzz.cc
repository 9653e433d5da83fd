// Fuzz target for Minimize's resume: any bytes as Options::resume_file must be refused before
// any counted evaluation (std::runtime_error for a bad file, std::invalid_argument for another
// run), or resume a run that keeps to its budget, never hands f a point outside the box and
// reports a point inside it.
// The input's checksum is made right first, so that the mutations reach the field checks and
// the resumed run, not only the checksum (which the unit tests cover).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovsearch/checkpoint/checksum.h"
#include "tovsearch/minimize.h"

namespace {

// The run the corpus (fuzz/resume_corpus) was saved from: these options with seed 3, killed at
// steps 1, 3 and 8, stopped after 40 evaluations, and run to its end.
const std::vector<tovsearch::Bound> kBox{{-1.0, 1.0}, {-2.0, 3.0}};
constexpr long long kBudget = 200;

tovsearch::Options Options() {
  tovsearch::Options o;
  o.points = 6;
  o.max_evaluations = kBudget;
  o.problem_id = "fuzz sphere";
  return o;
}

// Whatever a file holds, f only ever sees points inside the box.
double Sphere(std::span<const double> x) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(kBox[i].lower <= x[i] && x[i] <= kBox[i].upper)) std::abort();
  }
  return (x[0] - 0.25) * (x[0] - 0.25) + (x[1] - 0.5) * (x[1] - 0.5);
}

std::string Signed(std::string text) {
  const std::size_t last = text.rfind("\nchecksum ");
  if (last != std::string::npos) text.resize(last + 1);
  return text + tov_detail::ChecksumLine(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/tovsearch-resume-fuzz." + std::to_string(getpid());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << Signed(std::string(reinterpret_cast<const char*>(data), size));
  }
  tovsearch::Options options = Options();
  options.resume_file = file;
  long long calls = 0;
  const auto f = [&calls](std::span<const double> x) {
    ++calls;
    return Sphere(x);
  };
  try {
    const tovsearch::Result r = tovsearch::Minimize(f, kBox, options);
    // The budget holds; the one evaluation beyond it is the check of the saved best point.
    // The values in a file signed again may lie (the checksum finds damage, it is no
    // signature), so the result's value is not checked against f; its point is in the box.
    if (r.evaluations > kBudget || calls > kBudget + 1) std::abort();
    if (!r.x.empty()) Sphere(r.x);
  } catch (const std::invalid_argument&) {
    if (calls > 1) std::abort();  // refused after running
  } catch (const std::runtime_error&) {
    if (calls > 0) std::abort();
  }
  return 0;
}
