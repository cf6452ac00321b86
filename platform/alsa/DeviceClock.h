#pragma once
// Clocks for sound devices: real time, or a time that a test moves by hand. A device turns the clock
// into cursor movement and into its performance counter.
#include <atomic>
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
