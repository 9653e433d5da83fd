// Internal access to the generator's per-thread state, for the library's own draws.
//
// The state is an ordinary (dynamic-model) thread-local, so the library loads with dlopen
// after other libraries have taken the static TLS block. Reaching such a variable costs a
// call, so a loop of draws copies the state into a local, draws from that, and stores it back:
// one lookup per point drawn instead of one per coordinate.
#ifndef TOVSEARCH_MODEL_RANDOM_STATE_H_
#define TOVSEARCH_MODEL_RANDOM_STATE_H_

#include <cstdint>

namespace tov_detail {

extern thread_local constinit std::uint32_t rand_state;

// One step of the generator on `state`; returns 0..32767.
inline int NextRand(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace tov_detail

#endif  // TOVSEARCH_MODEL_RANDOM_STATE_H_
