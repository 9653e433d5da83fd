#include "tovsearch/platform/platform.h"

#include <chrono>
#include <thread>

namespace tov_platform {

void Yield() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace tov_platform
