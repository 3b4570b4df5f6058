#include "common/whiteboard/transport.h"

#include <chrono>

namespace whiteboard {

int64_t RealTimeSource::get_time()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace whiteboard
