// The draw of one coordinate from an argument's window, shared by CTovArg::GetRandArg and the
// searcher's step loop so that both produce bit-identical values.
#ifndef TOVSEARCH_MODEL_DRAW_H_
#define TOVSEARCH_MODEL_DRAW_H_

#include <cstdint>

#include "tovsearch/model/random_state.h"

namespace tov_detail {

// r / 32767 spans [0, 1] with both ends included, so both window ends can be drawn.
inline double DrawInWindow(std::uint32_t& state, double centre, double width) {
  const int r = NextRand(state);
  return (r / 32767.0 - 0.5) * width + centre;
}

}  // namespace tov_detail

#endif  // TOVSEARCH_MODEL_DRAW_H_
