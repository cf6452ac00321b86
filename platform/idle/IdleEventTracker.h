#pragma once
// Turns the events of a Wayland idle notification into the tick of the last input.
//
// The compositor is asked to report once the seat has seen no input for `timeout` ms ("idled")
// and again at the next input ("resumed"). Those two events are all it says, so:
// - idled at tick t: the last input was at t - timeout;
// - otherwise (since creation or since resumed): the user was active less than `timeout` ago;
//   the idle time then reads 0, never more than it can be.
// Event ticks are the times the events are read, at most one query late; a late idled makes the
// idle time smaller, never larger.
#include <cstdint>

namespace norvaly::platform {

class IdleEventTracker {
  public:
    explicit IdleEventTracker(std::uint32_t timeoutMs) : timeoutMs_(timeoutMs) {}

    void Idled(std::uint32_t tick);
    void Resumed();

    // The last input tick as seen at `now` (MonotonicTicks clock).
    std::uint32_t LastInputTick(std::uint32_t now) const;
    bool Idle() const { return idle_; }
    std::uint32_t TimeoutMs() const { return timeoutMs_; }

  private:
    std::uint32_t timeoutMs_;
    bool idle_ = false;
    std::uint32_t idleSince_ = 0;
};

}  // namespace norvaly::platform
