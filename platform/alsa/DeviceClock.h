#pragma once
// The clock a ring's feeder paces by: real time here; tests drive one of their own
// (tests/support/DrivenDeviceClock.h).
#include <chrono>
#include <cstdint>

namespace norvaly::platform {

class DeviceClock {
  public:
    virtual ~DeviceClock() = default;
    virtual std::int64_t NowNanos() = 0;  // monotonic
};

class SteadyDeviceClock final : public DeviceClock {
  public:
    std::int64_t NowNanos() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace norvaly::platform
