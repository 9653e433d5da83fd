/*
 * Holds each thread's generator state; a thread that never seeds draws as after TovSrand(1).
 */
#include "tovsearch/model/random.h"

#include "tovsearch/model/random_state.h"

namespace tov_detail {
thread_local constinit std::uint32_t rand_state = 1;
}  // namespace tov_detail

void TovSrand(unsigned int seed) { tov_detail::rand_state = seed; }

int TovRand() { return tov_detail::NextRand(tov_detail::rand_state); }
