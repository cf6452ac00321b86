/*
 * Turns the X server's idle milliseconds into the tick of the last input.
 */
#include "platform/x11/X11LastInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <utility>

namespace norvaly::platform {

X11LastInput::X11LastInput(X11DisplayPtr display, TickCounter& ticks)
    : display_(std::move(display)), ticks_(ticks) {
    int eventBase = 0;
    int errorBase = 0;
    // The null test comes first because the extension query needs an open connection.
    available_ =
        display_ != nullptr && XScreenSaverQueryExtension(display_.get(), &eventBase, &errorBase) != 0;
}

bool X11LastInput::GetLastInputInfo(std::uint32_t& lastInputTick) {
    if (!available_) {
        return false;
    }
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(display_.get(), DefaultRootWindow(display_.get()), &info) == 0) {
        return false;
    }
    // Unsigned wrap is harmless: at tick 100 with 300 ms idle this gives 4294967096, and 100 minus
    // that is 300 again.
    lastInputTick = ticks_.Now() - static_cast<std::uint32_t>(info.idle);
    return true;
}

}  // namespace norvaly::platform
