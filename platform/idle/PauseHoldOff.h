#pragma once
// A pause the user asked for ("don't power off for the next two hours"): one more peer of the
// hold-off, so that while it lasts the idle time reads 0 as for any other hold, and once it ends
// the period counts from its end. It ends by itself and lives only in this process: a restart
// starts unpaused.
#include <QTimer>
#include <chrono>
#include <cstdint>

#include "platform/core/Tick.h"
#include "platform/idle/IdleHoldOff.h"

namespace norvaly::platform {

class PauseHoldOff final : public IdleInhibitor {
  public:
    // The longest pause (as the command line's): longer than a day is what "Never" is for.
    static constexpr std::uint32_t kLongestMs = 24u * 60 * 60 * 1000;

    explicit PauseHoldOff(TickCounter& ticks);

    // Pauses for `durationMs` from now (at most kLongestMs), replacing any pause under way; 0 ends it.
    void Start(std::uint32_t durationMs);
    void Stop();

    // Milliseconds until the pause ends; 0 when there is none.
    std::uint32_t Remaining() const;
    bool Active() const { return Remaining() > 0; }
    // When it ends on the wall clock (for "Paused until 21:30"); meaningful only while Active().
    std::chrono::system_clock::time_point EndsAt() const;

    IdleInhibition Current(std::uint32_t now) const override;

  private:
    std::uint32_t RemainingAt(std::uint32_t now) const;
    void TimerFired();

    TickCounter& ticks_;
    bool active_ = false;
    std::uint32_t end_ = 0;  // on the tick clock
    // Announces the end at once, so the period counts from the moment it ended.
    QTimer timer_;
};

}  // namespace norvaly::platform
