#include "platform/idle/PauseHoldOff.h"

#include <algorithm>

namespace norvaly::platform {

PauseHoldOff::PauseHoldOff(TickCounter& ticks) : ticks_(ticks) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { TimerFired(); });
}

void PauseHoldOff::Start(std::uint32_t durationMs) {
    if (durationMs == 0) {
        Stop();
        return;
    }
    durationMs = std::min(durationMs, kLongestMs);
    active_ = true;
    end_ = ticks_.Now() + durationMs;
    timer_.start(static_cast<int>(durationMs));
    Changed();
}

void PauseHoldOff::Stop() {
    timer_.stop();
    if (active_) {
        active_ = false;
        Changed();
    }
}

std::uint32_t PauseHoldOff::RemainingAt(std::uint32_t now) const {
    // The tick clock wraps; a pause is far shorter than half its range.
    const auto left = static_cast<std::int32_t>(end_ - now);
    return active_ && left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

std::uint32_t PauseHoldOff::Remaining() const {
    return RemainingAt(ticks_.Now());
}

std::chrono::system_clock::time_point PauseHoldOff::EndsAt() const {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(Remaining());
}

IdleInhibition PauseHoldOff::Current(std::uint32_t now) const {
    // Nameless: the pause is told apart from the desktop's holds where it is shown.
    return {RemainingAt(now) > 0, {}};
}

void PauseHoldOff::TimerFired() {
    // The timer and the tick clock may disagree by a millisecond: wait out what is left.
    if (const std::uint32_t left = Remaining(); left > 0) {
        timer_.start(static_cast<int>(left));
        return;
    }
    active_ = false;
    Changed();
}

}  // namespace norvaly::platform
