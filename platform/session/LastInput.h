#pragma once
// Time since the last keyboard or mouse input of the session.
#include <cstdint>

#include "platform/core/Tick.h"

namespace norvaly::platform {

// Where the tick of the last input comes from (the X screen saver, a compositor, a fake).
class LastInputSource {
  public:
    virtual ~LastInputSource() = default;
    // Stores the tick (GetTickCount clock) of the last input; false when it cannot be read.
    virtual bool GetLastInputInfo(std::uint32_t& lastInputTick) = 0;
};

// Now minus the last input tick, modulo 2^32. A source that cannot be read gives 0:
// a broken sensor must never look like a user who left long ago.
std::uint32_t IdleMilliseconds(LastInputSource& source, TickCounter& ticks);

}  // namespace norvaly::platform
