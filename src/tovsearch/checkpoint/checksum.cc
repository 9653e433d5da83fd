#include "tovsearch/checkpoint/checksum.h"

#include <cstdio>

namespace tov_detail {

std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string ChecksumLine(std::string_view content) {
  char text[40];
  std::snprintf(text, sizeof text, "checksum %016llx\n",
                static_cast<unsigned long long>(Fnv1a64(content)));
  return text;
}

}  // namespace tov_detail
