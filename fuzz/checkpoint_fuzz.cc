// Fuzz target for the checkpoint reader: any bytes must either load into a searcher that then
// runs, or be refused with an exception that leaves the searcher as it was. The input's
// checksum is made right first, so that the mutations reach the field checks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tovsearch/checkpoint/checksum.h"
#include "tovsearch/tovsearch.h"

namespace {

double Sphere(double* x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/tovsearch-checkpoint-fuzz." + std::to_string(getpid());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t last = text.rfind("\nchecksum ");
  if (last != std::string::npos) text.resize(last + 1);
  text += tov_detail::ChecksumLine(text);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  CTovSearcher s;
  s.AddArg(-1.0, 1.0);
  s.m_maxSteps = 3;
  try {
    tovsearch::LoadCheckpoint(s, file);
  } catch (const std::runtime_error&) {
    if (s.m_args.size() != 1 || s.m_maxSteps != 3) std::abort();  // changed by a refused file
    return 0;
  }
  // A loaded problem must run: keep it small so the fuzzer stays fast.
  if (s.m_maxPoints > 64 || s.m_args.size() > 16) return 0;
  if (s.m_maxSteps > s.m_steps + 3) s.m_maxSteps = s.m_steps + 3;
  s.m_threads = 0;
  s.m_yieldMs = 0;
  s.m_fun = Sphere;
  s.Find(nullptr);
  return 0;
}
