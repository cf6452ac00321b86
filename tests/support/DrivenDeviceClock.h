#pragma once
// Test clocks for the sound layer: a device time that a test moves by hand, and the counter source the
// virtual sound system can be given in place of the one it derives from its clock.
#include <atomic>
#include <cstdint>

#include "platform/alsa/DeviceClock.h"

namespace norvaly::platform {

// Stands still until Advance; safe to move from one thread while others read it.
class DrivenDeviceClock final : public DeviceClock {
  public:
    std::int64_t NowNanos() override { return now_.load(); }
    void Advance(std::int64_t nanos) { now_.fetch_add(nanos); }
    void AdvanceMs(std::int64_t ms) { Advance(ms * 1'000'000); }

  private:
    std::atomic<std::int64_t> now_{1'000'000'000};
};

// A high-resolution counter as the timing code sees it; false when the machine has none.
class PerformanceCounterSource {
  public:
    virtual ~PerformanceCounterSource() = default;
    virtual bool Frequency(std::int64_t* frequency) = 0;
    virtual bool Counter(std::int64_t* counter) = 0;
};

}  // namespace norvaly::platform
