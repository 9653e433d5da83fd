// The checksum that ends a checkpoint: 64-bit FNV-1a of every byte before its line, so that an
// edited or damaged file is refused instead of resumed into a wrong result.
#ifndef TOVSEARCH_CHECKPOINT_CHECKSUM_H_
#define TOVSEARCH_CHECKPOINT_CHECKSUM_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tov_detail {

inline constexpr std::uint64_t kFnv1a64Start = 0xcbf29ce484222325ULL;

// The hash of `bytes`; with `hash`, the hash of what came before them went on with them.
std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Start);

// "checksum HHHHHHHHHHHHHHHH\n": the checksum of `content` in 16 lower-case hex digits.
std::string ChecksumLine(std::string_view content);

}  // namespace tov_detail

#endif  // TOVSEARCH_CHECKPOINT_CHECKSUM_H_
