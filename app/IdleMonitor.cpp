#include "app/IdleMonitor.h"

#include <utility>

namespace norvaly {

namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60 * 1000;

// Whether the idle time is past `limitMs`. The limit is worked out in 64 bits, so a period
// edited into config.ini far beyond the 32-bit range is never reached, and a negative one never
// counts as passed, instead of wrapping to some arbitrary short time.
bool IsPast(std::uint32_t idleMs, std::int64_t limitMs) {
    return limitMs >= 0 && static_cast<std::int64_t>(idleMs) > limitMs;
}

}  // namespace

IdleMonitor::IdleMonitor(const Settings& settings, IdleMonitorHost& host,
                         std::function<std::uint32_t()> idleMilliseconds, std::function<void()> powerOff,
                         std::function<void()> withdrawPowerOff)
    : settings_(settings),
      host_(host),
      idleMilliseconds_(std::move(idleMilliseconds)),
      powerOff_(std::move(powerOff)),
      withdrawPowerOff_(std::move(withdrawPowerOff)) {}

void IdleMonitor::WithdrawPowerOff() {
    if (withdrawPowerOff_) {
        withdrawPowerOff_();
    }
}

void IdleMonitor::TimerTimer() {
    const std::int64_t minutes = settings_.PowerOffMinutes;
    if (minutes == 0) {
        WithdrawPowerOff();
        return;  // "Never"
    }

    if (IsPast(idleMilliseconds_(), (minutes - 1) * kMillisecondsPerMinute)) {
        // The last minute: announce it, and keep the alarm going.
        if (host_.ShowHint() && !host_.HasCountdownWindow()) {
            host_.CreateCountdownWindow();
        }
        if (settings_.SoundEnabled && !settings_.SoundFile.empty()) {
            host_.PlayItem(settings_.SoundFile);
        }
    } else {
        // Not yet, or the user is back.
        if (host_.HasCountdownWindow()) {
            host_.DestroyCountdownWindow();
        }
        // A preview started from the settings window keeps playing.
        if (host_.PreviewCaption() == "&Preview") {
            host_.StopSound();
        }
    }

    // Measured again: starting the alarm above may have taken a while.
    if (IsPast(idleMilliseconds_(), minutes * kMillisecondsPerMinute)) {
        powerOff_();
    } else {
        // A request made by an earlier tick must not reach the system once this one disagrees.
        WithdrawPowerOff();
    }
}

}  // namespace norvaly
