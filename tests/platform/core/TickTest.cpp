#include "platform/core/Tick.h"

#include <gtest/gtest.h>

namespace norvaly::platform {
namespace {

TEST(Tick, SleepWaitsAtLeastTheGivenTime) {
    const std::uint32_t before = MonotonicTicks();
    Sleep(30);
    // Unsigned difference: right across the 2^32 wrap as well.
    EXPECT_GE(static_cast<std::uint32_t>(MonotonicTicks() - before), 30u);
}

}  // namespace
}  // namespace norvaly::platform
