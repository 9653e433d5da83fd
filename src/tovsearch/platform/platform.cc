#include "tovsearch/platform/platform.h"

#include <chrono>
#include <thread>

namespace tov_platform {

void Yield(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tov_platform
