#pragma once
// A tick counter the test sets by hand.
#include <cstdint>

#include "platform/core/Tick.h"

namespace norvaly::platform {

class FakeTicks final : public TickCounter {
  public:
    explicit FakeTicks(std::uint32_t now = 0) : Value(now) {}
    std::uint32_t Now() override { return Value; }
    std::uint32_t Value;
};

}  // namespace norvaly::platform
