// Internal access to the generator's per-thread state, for the library's own draws.
//
// The state uses the initial-exec TLS model: inside a shared library a default (dynamic) TLS
// variable costs a call to __tls_get_addr on every access, and a step draws one number per
// coordinate of every point. constinit tells every user that no initialisation routine exists,
// so an access is a plain load and a run of draws keeps the state in a register.
#ifndef TOVSEARCH_MODEL_RANDOM_STATE_H_
#define TOVSEARCH_MODEL_RANDOM_STATE_H_

#include <cstdint>

namespace tov_detail {

extern thread_local constinit std::uint32_t rand_state __attribute__((tls_model("initial-exec")));

// One step of the generator on `state`; returns 0..32767.
inline int NextRand(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace tov_detail

#endif  // TOVSEARCH_MODEL_RANDOM_STATE_H_
