#pragma once
// The last input of the X session, from the MIT-SCREEN-SAVER extension's idle time.
#include "platform/core/Tick.h"
#include "platform/idle/LastInput.h"
#include "platform/x11/X11Display.h"

namespace norvaly::platform {

class X11LastInput final : public LastInputSource {
  public:
    // Owns `display` (may be null: the source then always fails). Ticks come from `ticks`,
    // which must be the counter that IdleMilliseconds is given.
    X11LastInput(X11DisplayPtr display, TickCounter& ticks);

    // Whether the display is open and offers the extension.
    bool Available() const { return available_; }

    bool GetLastInputInfo(std::uint32_t& lastInputTick) override;

  private:
    X11DisplayPtr display_;
    TickCounter& ticks_;
    bool available_ = false;
};

}  // namespace norvaly::platform
