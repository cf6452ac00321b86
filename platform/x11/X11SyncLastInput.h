#pragma once
// The last input of the X session from the SYNC extension's IDLETIME counter, with alarms on it,
// so that a reader can sleep until the idle time crosses a mark instead of asking again and again.
// The alarms arrive as events on the source's own connection, whose descriptor is its news.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/core/Tick.h"
#include "platform/idle/LastInput.h"
#include "platform/x11/X11Display.h"

namespace norvaly::platform {

class X11SyncLastInput final : public LastInputSource {
  public:
    // Null when `display` is null, or when the server has no SYNC extension or no IDLETIME
    // counter; `display` is then handed back through `display` so that another source can use it.
    static std::unique_ptr<X11SyncLastInput> Open(X11DisplayPtr& display, TickCounter& ticks);
    ~X11SyncLastInput() override;
    X11SyncLastInput(const X11SyncLastInput&) = delete;
    X11SyncLastInput& operator=(const X11SyncLastInput&) = delete;

    bool GetLastInputInfo(std::uint32_t& lastInputTick) override;
    int NewsDescriptor() const override;
    bool Watch(const IdleWatch& watch) override;

    // Alarm events taken so far, and the times the alarms were moved (tests).
    std::uint64_t AlarmsSeen() const { return alarmsSeen_; }
    std::uint64_t AlarmMoves() const { return alarmMoves_; }

  private:
    struct State;
    X11SyncLastInput(X11DisplayPtr display, TickCounter& ticks, std::unique_ptr<State> state);
    // Takes every event the connection holds; true when one of them was an alarm of ours.
    bool DrainEvents();
    bool ReadCounter(std::uint64_t& idleMs);

    // A reading this recent is the server's present value for a watch.
    static constexpr std::uint32_t kFreshReadingMs = 20;

    X11DisplayPtr display_;
    TickCounter& ticks_;
    std::unique_ptr<State> state_;
    std::uint64_t alarmsSeen_ = 0;
    std::uint64_t alarmMoves_ = 0;
    // The marks the alarms stand at while neither has fired: the same watch again (each tick of
    // the last minute asks for it) needs no request.
    std::optional<std::pair<std::int64_t, std::int64_t>> standing_;
    std::int64_t lastReading_ = -1;  // the counter at the last reading, until a watch uses it
    std::uint32_t lastReadAt_ = 0;
};

}  // namespace norvaly::platform
