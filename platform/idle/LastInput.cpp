/*
 * Turns a source's last-input tick into idle milliseconds.
 */
#include "platform/idle/LastInput.h"

namespace norvaly::platform {

std::uint32_t IdleMilliseconds(LastInputSource& source, TickCounter& ticks) {
    std::uint32_t lastInput = 0;
    if (!source.GetLastInputInfo(lastInput)) {
        return 0;
    }
    // Wraps correctly: now 4, last input 4294967290 gives 10.
    return static_cast<std::uint32_t>(ticks.Now() - lastInput);
}

}  // namespace norvaly::platform
