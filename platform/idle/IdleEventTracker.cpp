#include "platform/idle/IdleEventTracker.h"

namespace norvaly::platform {

void IdleEventTracker::Idled(std::uint32_t tick) {
    // A repeated idled without resumed in between keeps the earlier, truer start.
    if (idle_) {
        return;
    }
    idle_ = true;
    idleSince_ = tick - timeoutMs_;  // modulo 2^32, like the tick itself
}

void IdleEventTracker::Resumed() {
    idle_ = false;
}

std::uint32_t IdleEventTracker::LastInputTick(std::uint32_t now) const {
    return idle_ ? idleSince_ : now;
}

}  // namespace norvaly::platform
