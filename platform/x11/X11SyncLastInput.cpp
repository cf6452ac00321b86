#include "platform/x11/X11SyncLastInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

#include <cstring>
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "platform/x11/X11ErrorTrap.h"

namespace norvaly::platform {

namespace {

XSyncValue ToValue(std::int64_t v) {
    XSyncValue value;
    XSyncIntsToValue(&value, static_cast<unsigned int>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu),
                     static_cast<int>(v >> 32));
    return value;
}

std::int64_t FromValue(const XSyncValue& value) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(XSyncValueHigh32(value)))
                                      << 32) |
                                     XSyncValueLow32(value));
}

// Marks no idle time reaches, for an alarm that is to say nothing: the counter never grows to
// the largest value, and never drops below 0.
constexpr std::int64_t kNeverRises = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNeverDrops = -1;

// Errors of a watch's requests; the handler is set only while they are sent and synced.
int g_watchErrors = 0;
int CountWatchError(Display*, XErrorEvent*) {
    ++g_watchErrors;
    return 0;
}

}  // namespace

struct X11SyncLastInput::State {
    int eventBase = 0;
    XSyncCounter idleTime = 0;
    XSyncAlarm rise = 0;  // positive transition: the idle time reached a mark
    XSyncAlarm drop = 0;  // negative transition: input came
};

std::unique_ptr<X11SyncLastInput> X11SyncLastInput::Open(X11DisplayPtr& display, TickCounter& ticks) {
    if (display == nullptr) {
        return nullptr;
    }
    Display* d = display.get();
    auto state = std::make_unique<State>();
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XSyncQueryExtension(d, &state->eventBase, &errorBase) == 0 || XSyncInitialize(d, &major, &minor) == 0) {
        return nullptr;
    }
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(d, &count);
    for (int i = 0; i < count; ++i) {
        if (counters[i].name != nullptr && std::strcmp(counters[i].name, "IDLETIME") == 0) {
            state->idleTime = counters[i].counter;
        }
    }
    if (counters != nullptr) {
        XSyncFreeSystemCounterList(counters);
    }
    if (state->idleTime == 0) {
        return nullptr;
    }
    // Both alarms exist from the start and stay silent until a watch moves their marks.
    X11ErrorTrap trap(*d);
    for (auto [alarm, test, mark] : {std::tuple{&state->rise, XSyncPositiveTransition, kNeverRises},
                                     std::tuple{&state->drop, XSyncNegativeTransition, kNeverDrops}}) {
        XSyncAlarmAttributes attributes{};
        attributes.trigger.counter = state->idleTime;
        attributes.trigger.value_type = XSyncAbsolute;
        attributes.trigger.wait_value = ToValue(mark);
        attributes.trigger.test_type = test;
        XSyncIntToValue(&attributes.delta, 0);
        attributes.events = True;
        *alarm = XSyncCreateAlarm(d, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType |
                                         XSyncCADelta | XSyncCAEvents,
                                  &attributes);
    }
    if (trap.Failed()) {
        return nullptr;
    }
    return std::unique_ptr<X11SyncLastInput>(new X11SyncLastInput(std::move(display), ticks, std::move(state)));
}

X11SyncLastInput::X11SyncLastInput(X11DisplayPtr display, TickCounter& ticks, std::unique_ptr<State> state)
    : display_(std::move(display)), ticks_(ticks), state_(std::move(state)) {}

X11SyncLastInput::~X11SyncLastInput() {
    XSyncDestroyAlarm(display_.get(), state_->rise);
    XSyncDestroyAlarm(display_.get(), state_->drop);
    XFlush(display_.get());
}

int X11SyncLastInput::NewsDescriptor() const {
    return ConnectionNumber(display_.get());
}

bool X11SyncLastInput::DrainEvents() {
    bool alarm = false;
    while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        if (event.type == state_->eventBase + XSyncAlarmNotify) {
            const auto& notify = reinterpret_cast<const XSyncAlarmNotifyEvent&>(event);
            if (notify.alarm == state_->rise || notify.alarm == state_->drop) {
                alarm = true;
                ++alarmsSeen_;
                standing_.reset();  // an alarm that fired waits for a change to fire again
            }
        }
    }
    return alarm;
}

bool X11SyncLastInput::ReadCounter(std::uint64_t& idleMs) {
    XSyncValue value;
    if (XSyncQueryCounter(display_.get(), state_->idleTime, &value) == 0) {
        return false;
    }
    const std::int64_t ms = FromValue(value);
    idleMs = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    return true;
}

bool X11SyncLastInput::GetLastInputInfo(std::uint32_t& lastInputTick) {
    // The reading takes the news in, so the descriptor is quiet again after it.
    DrainEvents();
    std::uint64_t idleMs = 0;
    if (!ReadCounter(idleMs)) {
        return false;
    }
    DrainEvents();  // what came with the reply
    lastReading_ = static_cast<std::int64_t>(idleMs);
    lastReadAt_ = ticks_.Now();
    // Past 2^32 ms (49 days) the reading stays at its largest instead of wrapping to a fresh one.
    const auto idle = static_cast<std::uint32_t>(std::min<std::uint64_t>(idleMs, 0xFFFFFFFFu));
    lastInputTick = lastReadAt_ - idle;
    return true;
}

bool X11SyncLastInput::Watch(const IdleWatch& watch) {
    Display* d = display_.get();
    // The server places an alarm by the counter value it last worked out. The tick's own reading,
    // just taken, made that the present one; an older one (or an alarm since) is taken again. A
    // mark already crossed is left to the reader.
    std::int64_t value = lastReading_;
    if (DrainEvents() || lastReading_ < 0 || ticks_.Now() - lastReadAt_ > kFreshReadingMs) {
        std::uint64_t idleMs = 0;
        if (!ReadCounter(idleMs)) {
            return false;
        }
        value = static_cast<std::int64_t>(idleMs);
    }
    lastReading_ = -1;  // one watch per reading
    // A positive transition fires once the counter is at least its value, a negative one once
    // it is at most its value.
    const std::int64_t rise = watch.RiseAbove ? static_cast<std::int64_t>(*watch.RiseAbove) + 1 : kNeverRises;
    const std::int64_t drop = watch.DropBelow ? static_cast<std::int64_t>(*watch.DropBelow) - 1 : kNeverDrops;
    if (value >= rise || value <= drop) {
        return false;
    }
    if (standing_ == std::pair{rise, drop}) {
        return true;
    }
    standing_.reset();
    ++alarmMoves_;
    // The counter read after the change brings any error of it first (one round trip, not a
    // trap's two), and says whether a mark was crossed meanwhile.
    g_watchErrors = 0;
    const auto previous = XSetErrorHandler(CountWatchError);
    for (auto [alarm, mark] : {std::pair{state_->rise, rise}, std::pair{state_->drop, drop}}) {
        XSyncAlarmAttributes attributes{};
        attributes.trigger.wait_value = ToValue(mark);
        XSyncChangeAlarm(d, alarm, XSyncCAValue, &attributes);
    }
    std::uint64_t after = 0;
    const bool read = ReadCounter(after);
    XSetErrorHandler(previous);
    // A crossing after the change fires. An alarm that came in with the reply sits in Xlib's queue,
    // where the descriptor does not show it: the reader has to look.
    const bool fired = DrainEvents();
    const auto now = static_cast<std::int64_t>(after);
    const bool set = read && g_watchErrors == 0 && !fired && now < rise && now > drop;
    if (set) {
        standing_ = std::pair{rise, drop};
    }
    return set;
}

}  // namespace norvaly::platform
