// How long the tick sleeps, and the idle time across the wrap of the clock.
#include "app/IdleMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Tick.h"
#include "platform/idle/LastInput.h"
#include "tests/app/FakeIdleMonitorHost.h"

namespace norvaly {
namespace {

using namespace test;

TEST(IdleMonitorSleep, SleepsUntilTheLastMinuteCouldBeginAtTheEarliest) {
    Settings settings;
    Recorder log;
    FakeHost host(log);
    std::uint32_t idle = 0;
    std::uint32_t clock = 7;
    std::uint32_t readCost = 0;  // clock time that passes between the reading and the end of the tick
    IdleMonitor monitor(
        settings, host,
        [&] {
            clock += readCost;
            return idle;
        },
        [] {}, {}, [&] { return clock; });
    // The sleep two ticks with the same reading settle on (one of them may be the tick that
    // follows a long sleep).
    const auto nextAfter = [&](std::int32_t minutes, std::uint32_t idleMs) {
        settings.PowerOffMinutes = minutes;
        idle = idleMs;
        monitor.Tick();
        const std::uint32_t first = monitor.NextTickMs();
        monitor.Tick();
        return std::max(first, monitor.NextTickMs());
    };
    // Each long sleep is followed by one tick at the tick rate.
    for (const std::uint32_t expected :
         {IdleMonitor::kLongestSleepMs, kTick, IdleMonitor::kLongestSleepMs, kTick}) {
        settings.PowerOffMinutes = 5;
        monitor.Tick();
        EXPECT_EQ(monitor.NextTickMs(), expected);
    }
    EXPECT_EQ(nextAfter(5, 0), IdleMonitor::kLongestSleepMs);  // far off: the cap
    EXPECT_EQ(nextAfter(5, 237'000), 3001u);                   // 240000 - 237000 + 1
    EXPECT_EQ(nextAfter(5, 239'950), kTick);                   // closer than a tick
    EXPECT_EQ(nextAfter(5, 240'000), kTick);
    EXPECT_EQ(nextAfter(1, 0), kTick);                                 // period 1: any idle counts
    EXPECT_EQ(nextAfter(-3, kMaxIdle), IdleMonitor::kLongestSleepMs);  // never reached
    EXPECT_EQ(nextAfter(71583, kMaxIdle), kTick);                      // its last minute, for ever
    EXPECT_EQ(nextAfter(0, 0), IdleMonitor::kLongestSleepMs);          // "Never"

    // Inside the last minute, and wherever a tick has something to do: every 100 ms.
    EXPECT_EQ(nextAfter(5, 240'001), kTick);
    EXPECT_EQ(nextAfter(5, 1000), IdleMonitor::kLongestSleepMs);
    host.Playing = true;
    host.Preview = true;
    EXPECT_EQ(nextAfter(5, 1000), kTick);
    host.Playing = false;
    host.Window = true;  // a window the countdown flag no longer removes
    EXPECT_EQ(nextAfter(0, 1000), IdleMonitor::kLongestSleepMs);  // "Never" leaves it
    host.Window = false;

    // Time spent since the reading is taken off the sleep.
    readCost = 40;
    EXPECT_EQ(nextAfter(5, 237'000), 3001u - 40u);
    readCost = 0;

    // A source whose reading is current needs no tick after a long sleep: the sleeps follow each
    // other, each worked out from the reading just taken.
    monitor.SetReadingsLag(false);
    for (const std::uint32_t expected : {IdleMonitor::kLongestSleepMs, IdleMonitor::kLongestSleepMs}) {
        settings.PowerOffMinutes = 5;
        idle = 0;
        monitor.Tick();
        EXPECT_EQ(monitor.NextTickMs(), expected);
    }
    idle = 237'000;
    monitor.Tick();
    EXPECT_EQ(monitor.NextTickMs(), 3001u);
}

class WrappingLastInput final : public platform::LastInputSource {
  public:
    bool GetLastInputInfo(std::uint32_t& lastInputTick) override {
        lastInputTick = Tick;
        return Readable;
    }
    std::uint32_t Tick = 0;
    bool Readable = true;
};

TEST(IdleMonitorClock, IdleTimeIsRightAcrossTheTickWrapAndZeroWhenUnreadable) {
    Settings settings;
    settings.PowerOffMinutes = 5;
    Recorder log;
    FakeHost host(log);
    WrappingLastInput source;
    struct : platform::TickCounter {
        std::uint32_t Now() override { return Value; }
        std::uint32_t Value = 0;
    } ticks;
    int powerOffs = 0;
    IdleMonitor monitor(
        settings, host, [&] { return platform::IdleMilliseconds(source, ticks); }, [&] { ++powerOffs; }, {},
        [&] { return ticks.Value; });

    source.Tick = 0xFFFFF000u;  // last input just before the counter wraps
    ticks.Value = source.Tick + 300001u;
    for (int i = 0; i <= kTicksOfWarning; ++i) {
        monitor.Tick();
        ticks.Value += kTick;
    }
    EXPECT_EQ(powerOffs, 1);

    // A source that cannot be read looks like a user who is there.
    source.Readable = false;
    monitor.Tick();
    EXPECT_EQ(powerOffs, 1);
    EXPECT_FALSE(host.Window);
}

}  // namespace
}  // namespace norvaly
