#pragma once
// Millisecond tick counter and sleep, the program's only clocks.
#include <cstdint>

namespace norvaly::platform {

// Milliseconds of CLOCK_MONOTONIC, modulo 2^32: wraps after 49.7 days.
std::uint32_t MonotonicTicks();

// Blocks the calling thread for at least `ms` milliseconds.
void Sleep(std::uint32_t ms);

// A source of tick values, so that code measuring time can be driven by a test.
class TickCounter {
  public:
    virtual ~TickCounter() = default;
    virtual std::uint32_t Now() = 0;
};

class SystemTickCounter final : public TickCounter {
  public:
    std::uint32_t Now() override { return MonotonicTicks(); }
};

}  // namespace norvaly::platform
