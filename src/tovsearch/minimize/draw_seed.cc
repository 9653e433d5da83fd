#include "tovsearch/minimize/draw_seed.h"

#include <random>

namespace tov_detail {

unsigned DrawSeed() {
  std::random_device device;
  unsigned seed = 0;
  while (seed == 0) seed = device();
  return seed;
}

}  // namespace tov_detail
