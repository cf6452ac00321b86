/*
 * Reads the monotonic clock and sleeps through signals.
 */
#include "platform/core/Tick.h"

#include <cerrno>
#include <ctime>

namespace norvaly::platform {

std::uint32_t MonotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void Sleep(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time remaining in left, so the next call sleeps just the
    // rest instead of starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace norvaly::platform
