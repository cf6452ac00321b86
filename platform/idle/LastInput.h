#pragma once
// Time since the last keyboard or mouse input of the session.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/Tick.h"
#include "platform/idle/IdleHoldOff.h"

namespace norvaly::platform {

// What a reader would be woken for instead of reading again: the idle time growing past
// RiseAbove, or dropping below DropBelow (input came). Either may be absent.
struct IdleWatch {
    std::optional<std::uint32_t> RiseAbove;  // ms: news once the idle time is more than this
    std::optional<std::uint32_t> DropBelow;  // ms: news once the idle time is less than this
};

// Where the tick of the last input comes from (the X screen saver, a compositor, a fake).
class LastInputSource {
  public:
    virtual ~LastInputSource() = default;
    // Stores the tick (MonotonicTicks clock) of the last input; false when it cannot be read.
    virtual bool GetLastInputInfo(std::uint32_t& lastInputTick) = 0;
    // A descriptor that becomes readable when the source has news that the next reading takes
    // in (a compositor's idle or resume event), so that a sleeping reader can wake for it; -1
    // when the source has none (its reading is right whenever it is taken).
    virtual int NewsDescriptor() const { return -1; }
    // Asked before the countdown starts, on every tick of it and before power-off: whether the
    // idleness just read is true now. A source whose reading can be stale (a compositor's
    // notification that idled before an application inhibited idleness) checks afresh and
    // answers false until a recent check has shown it; the default trusts the reading.
    virtual bool ConfirmIdle() { return true; }
    // What the checks found holding the session awake, for the hold-off; null for a source
    // whose reading needs no check. It reads the source's state: the source must outlive it.
    virtual std::unique_ptr<IdleInhibitor> OpenInhibitor() { return nullptr; }
    // Replaces what the source watches for. True only when it will make NewsDescriptor readable
    // as the idle time crosses a mark of `watch` and no mark has been crossed yet; otherwise the
    // reader has to read again by itself.
    virtual bool Watch(const IdleWatch&) { return false; }
};

// Now minus the last input tick, modulo 2^32. A source that cannot be read gives 0:
// a broken sensor must never look like a user who left long ago.
std::uint32_t IdleMilliseconds(LastInputSource& source, TickCounter& ticks);

}  // namespace norvaly::platform
