// Idle stretches run over time: the warning stays whole and sleeping or a source that announces
// its marks moves no moment.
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
#include "tests/support/RecordingPowerOff.h"
#include "tests/app/FakeIdleMonitorHost.h"

namespace norvaly {
namespace {

using namespace test;

// A simulated session: the program's clock, the user's last input, and the idle source. The
// program ticks every 100 ms, or as the monitor asks; a stall stops it (the clock goes on).

struct Event {
    enum Kind { Input, Stall, SourceJump } What;
    std::uint32_t AtMs;     // on the session clock, from its start
    std::uint32_t ValueMs;  // stall length, or how far the source's reading jumps ahead
};

struct StretchCase {
    const char* Name;
    std::int32_t Minutes;
    std::uint32_t StartIdleMs;  // idle time when the program starts
    std::vector<Event> Events;
    // With the timer every 100 ms: the last countdown window appears at this session time, and
    // the first power-off request comes here (within one tick).
    std::uint32_t CountdownAtMs;
    std::uint32_t PowerOffAtMs;
};

bool ReadingJumps(const StretchCase& c) {
    return std::any_of(c.Events.begin(), c.Events.end(),
                       [](const Event& e) { return e.What == Event::SourceJump; });
}

void PrintTo(const StretchCase& c, std::ostream* os) {
    *os << c.Name;
}

struct StretchResult {
    std::vector<std::uint32_t> Countdowns;       // session times at which a window was created
    std::optional<std::uint32_t> FirstPowerOff;  // session time of the first request
    std::vector<std::uint32_t> Requests;         // every request's session time
    std::uint32_t LongestSleepMs = 0;
    int WatchedTicks = 0;  // ticks after which the source watched
};

class IdleStretch : public ::testing::TestWithParam<StretchCase> {
  protected:
    // Runs the session for `untilMs`; `sleeping`: the timer follows NextTickMs; `lagging`: the
    // source answers with what it measured at the previous reading, as Mutter's does.
    // `watched`: the source takes the monitor's marks and wakes it when the reading crosses one
    // (looked at every 10 ms of the session), as the X alarms do; the timer runs only when asked.
    enum class Watched { No, AllMarks, ReturnOnly };
    StretchResult Run(const StretchCase& c, bool sleeping, std::uint32_t untilMs, bool lagging = false,
                      Watched watched = Watched::No) {
        Settings settings;
        settings.PowerOffMinutes = c.Minutes;
        settings.SoundEnabled = true;
        settings.SoundFile = "alarm.wav";
        Recorder log;
        FakeHost host(log);
        const std::uint32_t origin = 0xFFFFFFFFu - 100'000u;  // the clock wraps mid-session
        std::uint32_t now = origin;
        std::uint32_t lastInput = origin - c.StartIdleMs;
        std::uint32_t sourceAhead = 0;
        platform::RecordingPowerOff powerOff;
        std::uint32_t measured = c.StartIdleMs;
        const auto read = [&] {
            const std::uint32_t current = now - lastInput + sourceAhead;
            const std::uint32_t answer = lagging ? measured : current;
            measured = current;
            return answer;
        };
        IdleMonitor monitor(
            settings, host, read, [&] { powerOff.Send(); }, {}, [&] { return now; });
        std::optional<platform::IdleWatch> marks;
        const auto crossed = [&](const platform::IdleWatch& w) {
            const std::uint32_t current = now - lastInput + sourceAhead;
            return (w.RiseAbove && current > *w.RiseAbove) || (w.DropBelow && current < *w.DropBelow);
        };
        if (watched != Watched::No) {
            monitor.SetIdleWatch([&](const platform::IdleWatch& w) {
                if (watched == Watched::ReturnOnly && w.RiseAbove) {
                    return false;
                }
                marks = w;
                return !crossed(w);
            });
        }

        StretchResult result;
        std::size_t next = 0;
        // The inputs and jumps of the session up to `at`, which is then the time.
        const auto reach = [&](std::uint32_t at) {
            for (; next < c.Events.size() && c.Events[next].AtMs <= at; ++next) {
                const Event& e = c.Events[next];
                if (e.What == Event::Input) {
                    lastInput = origin + e.AtMs;
                    sourceAhead = 0;
                } else if (e.What == Event::SourceJump) {
                    sourceAhead += e.ValueMs;
                }
            }
            now = origin + at;
        };
        std::uint32_t t = 0;
        while (t <= untilMs) {
            reach(t);
            const auto requestsBefore = powerOff.Requests;
            const int windowsBefore = log.Count("create");
            monitor.Tick();
            if (log.Count("create") > windowsBefore) {
                result.Countdowns.push_back(t);
            }
            if (powerOff.Requests > requestsBefore) {
                if (!result.FirstPowerOff) {
                    result.FirstPowerOff = t;
                }
                result.Requests.push_back(t);
            }
            // What no tick may ever do: ask with no window up or without a whole warning.
            if (powerOff.Requests > requestsBefore) {
                EXPECT_TRUE(host.Window) << "at " << t;
                EXPECT_FALSE(result.Countdowns.empty());
                EXPECT_GE(t - result.Countdowns.back(), IdleMonitor::kWholeWarningMs) << "at " << t;
            }
            if (watched != Watched::No && monitor.Watching()) {
                ++result.WatchedTicks;
                // The next tick: the timer's, or the first news of the source, whichever comes first.
                const std::uint32_t sleep = monitor.NextTickMs();
                const std::uint32_t timerDue = sleep == IdleMonitor::kNoTick ? untilMs + 1 : t + sleep;
                std::uint32_t due = t;
                do {
                    due += 10;
                    reach(due);
                } while (due < timerDue && !crossed(*marks));
                due = std::min(due, timerDue);
                for (const Event& e : c.Events) {
                    if (e.What == Event::Stall && e.AtMs > t && e.AtMs <= due) {
                        due = std::max(due, e.AtMs + e.ValueMs);
                    }
                }
                t = due;
                continue;
            }
            const std::uint32_t sleep = sleeping ? monitor.NextTickMs() : kTick;
            EXPECT_GE(sleep, kTick);
            EXPECT_LE(sleep, IdleMonitor::kLongestSleepMs);
            result.LongestSleepMs = std::max(result.LongestSleepMs, sleep);
            // Stopped before the timer fires: it fires as the program goes on.
            std::uint32_t due = t + sleep;
            for (const Event& e : c.Events) {
                if (e.What == Event::Stall && e.AtMs > t && e.AtMs <= due) {
                    due = std::max(due, e.AtMs + e.ValueMs);
                }
            }
            t = due;
        }
        return result;
    }
};

TEST_P(IdleStretch, TheWarningIsAlwaysWholeAndSleepingChangesNoMoment) {
    const StretchCase& c = GetParam();
    const std::uint32_t until = c.PowerOffAtMs + IdleMonitor::kLongestSleepMs + 2000;
    const StretchResult fixed = Run(c, false, until);
    ASSERT_FALSE(fixed.Countdowns.empty());
    EXPECT_GE(fixed.Countdowns.back(), c.CountdownAtMs);
    EXPECT_LT(fixed.Countdowns.back(), c.CountdownAtMs + kTick);
    ASSERT_TRUE(fixed.FirstPowerOff.has_value());
    EXPECT_GE(*fixed.FirstPowerOff, c.PowerOffAtMs);
    EXPECT_LT(*fixed.FirstPowerOff, c.PowerOffAtMs + kTick);
    EXPECT_GE(fixed.Requests.size(), 15u) << "asked again on every tick";

    // Sleeping between ticks changes no moment by more than a tick; only a reading that jumps
    // (rather than grows with the clock) may be seen up to one longest sleep later.
    for (const bool lagging : {false, true}) {
        SCOPED_TRACE(lagging ? "a source that answers one reading late" : "a source read as it is");
        const StretchResult base = lagging ? Run(c, false, until, true) : fixed;
        const StretchResult slept = Run(c, true, until, lagging);
        const std::uint32_t late = kTick + (ReadingJumps(c) ? IdleMonitor::kLongestSleepMs : 0);
        ASSERT_FALSE(base.Countdowns.empty());
        ASSERT_FALSE(slept.Countdowns.empty());
        EXPECT_GE(slept.Countdowns.back() + kTick, base.Countdowns.back());
        EXPECT_LE(slept.Countdowns.back(), base.Countdowns.back() + late);
        ASSERT_TRUE(base.FirstPowerOff && slept.FirstPowerOff);
        EXPECT_GE(*slept.FirstPowerOff + kTick, *base.FirstPowerOff);
        EXPECT_LE(*slept.FirstPowerOff, *base.FirstPowerOff + late);
        EXPECT_GE(slept.Requests.size(), 15u);
        if (c.CountdownAtMs >= 2 * IdleMonitor::kLongestSleepMs) {
            EXPECT_EQ(slept.LongestSleepMs, IdleMonitor::kLongestSleepMs)
                << "it did sleep before the last minute";
        }
    }
}

// With a source that announces the marks, the timer runs only in the last minute, once a second
// there; the warning is still whole, the countdown comes as soon, and power-off at most one
// second of ticks later than with the timer every 100 ms.
TEST_P(IdleStretch, ASourceThatAnnouncesTheMarksKeepsEveryMomentWithoutTheTimer) {
    const StretchCase& c = GetParam();
    const std::uint32_t until = c.PowerOffAtMs + IdleMonitor::kLongestSleepMs + 2000;
    const StretchResult base = Run(c, false, until);
    for (const Watched kind : {Watched::AllMarks, Watched::ReturnOnly}) {
        SCOPED_TRACE(kind == Watched::AllMarks ? "every mark announced" : "only the return announced");
        const StretchResult watched = Run(c, true, until, false, kind);
        // Only the return announced: the timer sleeps as before until the last minute.
        const std::uint32_t late = kind == Watched::AllMarks || ReadingJumps(c) ? 10 : 10 + kTick;
        ASSERT_FALSE(watched.Countdowns.empty());
        EXPECT_GE(watched.Countdowns.back() + kTick, base.Countdowns.back());
        EXPECT_LE(watched.Countdowns.back(),
                  base.Countdowns.back() + late + (kind == Watched::ReturnOnly && ReadingJumps(c)
                                                       ? IdleMonitor::kLongestSleepMs
                                                       : 0));
        ASSERT_TRUE(base.FirstPowerOff && watched.FirstPowerOff);
        EXPECT_GE(*watched.FirstPowerOff + kTick, *base.FirstPowerOff);
        EXPECT_LE(*watched.FirstPowerOff, *base.FirstPowerOff + IdleMonitor::kWatchedTickMs + kTick);
        EXPECT_GE(watched.Requests.size(), 15u) << "asked again at the tick rate";
        EXPECT_GT(watched.WatchedTicks, 0);
    }
}

// Times in ms on the session clock. An input at 0 starts the idle stretch; the last minute of a
// 2-minute period begins past 60000, the period ends past 120000.
INSTANTIATE_TEST_SUITE_P(
    Stretches, IdleStretch,
    ::testing::Values(
        // Idle growing tick by tick: countdown on the first tick past 60 s, power-off on the first
        // past 120 s, 60 s later as ever.
        StretchCase{"SmoothGrowth", 2, 0, {{Event::Input, 0, 0}}, 60100, 120100},
        // The program stops for 90 s at +50 s: countdown at once on return, power-off 59 s later.
        StretchCase{"StallPastThePeriodFromBelowTheLastMinute", 2, 0,
                    {{Event::Input, 0, 0}, {Event::Stall, 50000, 90000}}, 140000, 199000},
        // The reading jumps past the period before the last minute (a source that comes back).
        StretchCase{"SourceJumpPastThePeriodFromBelowTheLastMinute", 2, 0,
                    {{Event::Input, 0, 0}, {Event::SourceJump, 30000, 100000}}, 30000, 89000},
        // A jump from inside the last minute: the warning counted so far goes on.
        StretchCase{"SourceJumpFromInsideTheLastMinute", 2, 0,
                    {{Event::Input, 0, 0}, {Event::SourceJump, 70000, 90000}}, 60100, 119100},
        // Stopped 90 s from 10 s into the warning: the stall counts as one second of it.
        StretchCase{"StallFromInsideTheLastMinute", 2, 0,
                    {{Event::Input, 0, 0}, {Event::Stall, 70000, 90000}}, 60100, 208200},
        // Back during the warning: the window goes, the period starts again.
        StretchCase{"ReturnDuringTheWarning", 2, 0,
                    {{Event::Input, 0, 0}, {Event::Input, 90000, 0}}, 150100, 210100},
        // Back during the warning, then the reading jumps past the period: a whole new warning.
        StretchCase{"ReturnThenJump", 2, 0,
                    {{Event::Input, 0, 0}, {Event::Input, 90000, 0}, {Event::SourceJump, 95000, 200000}},
                    95000, 154000},
        // Period 1: every tick with any idle time is the last minute.
        StretchCase{"PeriodOne", 1, 0, {{Event::Input, 0, 0}}, 100, 60100},
        // Started after the user had long gone: countdown at once, power-off a minute later.
        StretchCase{"PeriodOneStartedLongIdle", 1, 3'600'000, {}, 0, 59000},
        StretchCase{"StartedLongIdle", 30, 3'600'000, {}, 0, 59000}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace norvaly
