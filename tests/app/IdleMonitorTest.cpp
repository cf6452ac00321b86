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
#include "platform/logind/PowerOff.h"
#include "platform/logind/ProcessTokenApi.h"
#include "platform/logind/RecordingExitSession.h"
#include "platform/idle/LastInput.h"

namespace norvaly {
namespace {

constexpr std::uint32_t kMaxIdle = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kTick = IdleMonitor::kTickMs;
constexpr int kTicksOfWarning = IdleMonitor::kWholeWarningMs / kTick;  // 590

// Records, in order, every call the tick makes.
struct Recorder {
    std::vector<std::string> Calls;
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : Calls) {
            n += c == call ? 1 : 0;
        }
        return n;
    }
};

class FakeHost final : public IdleMonitorHost {
  public:
    explicit FakeHost(Recorder& log) : log_(log) {}

    bool ShowHint() const override { return Hint; }
    bool HasCountdownWindow() const override { return Window; }
    void CreateCountdownWindow() override {
        log_.Calls.push_back("create");
        Window = true;
    }
    void DestroyCountdownWindow() override {
        log_.Calls.push_back("destroy");
        Window = false;
    }
    void PlayItem(const std::string& path) override {
        log_.Calls.push_back("play " + path);
        Playing = true;
    }
    void StopSound() override {
        log_.Calls.push_back("stop");
        Playing = false;
    }
    bool Previewing() const override { return Preview; }
    bool SoundPlaying() const override { return Playing; }

    bool Hint = true;
    bool Window = false;
    bool Playing = false;
    bool Preview = false;

  private:
    Recorder& log_;
};

class IdleMonitorTest : public ::testing::Test {
  protected:
    IdleMonitor MakeMonitor() {
        return IdleMonitor(
            settings, host,
            [this] {
                log.Calls.push_back("measure");
                const std::uint32_t value = idle.empty() ? steadyIdle : idle.front();
                if (!idle.empty()) {
                    idle.pop_front();
                }
                return value;
            },
            [this] { log.Calls.push_back("poweroff"); }, [this] { ++withdrawals; }, [this] { return clock; });
    }

    // One tick with the idle time reading `ms`, then 100 ms pass.
    void TickAt(IdleMonitor& monitor, std::uint32_t ms) {
        steadyIdle = ms;
        monitor.Tick();
        clock += kTick;
    }

    Recorder log;
    FakeHost host{log};
    Settings settings;
    std::deque<std::uint32_t> idle;  // per-measurement values, then steadyIdle
    std::uint32_t steadyIdle = 0;
    std::uint32_t clock = 0xFFFF0000u;  // the program's clock wraps during the tests
    int withdrawals = 0;
};

struct TickCase {
    const char* Name;
    std::int32_t Minutes;
    std::uint32_t IdleMs;
    bool LastMinute;
    bool PowerOff;  // once the warning has run its whole minute
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.Name;
}

class IdleMonitorTable : public IdleMonitorTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(IdleMonitorTable, AnnouncesAndPowersOffAtTheRightIdleTimes) {
    const TickCase& c = GetParam();
    settings.PowerOffMinutes = c.Minutes;
    IdleMonitor monitor = MakeMonitor();
    TickAt(monitor, c.IdleMs);
    EXPECT_EQ(host.Window, c.LastMinute);
    EXPECT_EQ(log.Count("create"), c.LastMinute ? 1 : 0);
    EXPECT_EQ(log.Count("stop"), c.LastMinute ? 0 : 1);
    EXPECT_EQ(log.Count("poweroff"), 0) << "never on the first tick of the warning";
    EXPECT_EQ(log.Count("measure"), 1) << "the alarm did not start: the first reading serves";
    EXPECT_EQ(withdrawals, 1);

    // The same reading for the rest of the minute: power-off exactly when the warning is whole.
    for (int i = 1; i < kTicksOfWarning; ++i) {
        TickAt(monitor, c.IdleMs);
    }
    EXPECT_EQ(log.Count("poweroff"), 0);
    TickAt(monitor, c.IdleMs);
    EXPECT_EQ(log.Count("poweroff"), c.PowerOff ? 1 : 0);
    EXPECT_EQ(log.Count("create"), c.LastMinute ? 1 : 0);
    EXPECT_EQ(withdrawals, kTicksOfWarning + (c.PowerOff ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Periods, IdleMonitorTable,
    ::testing::Values(
        TickCase{"Five_240000_BeforeTheLastMinute", 5, 240000, false, false},
        TickCase{"Five_240001_LastMinute", 5, 240001, true, false},
        TickCase{"Five_300000_StillTheLastMinute", 5, 300000, true, false},
        TickCase{"Five_300001_PowerOff", 5, 300001, true, true},
        TickCase{"One_0_Nothing", 1, 0, false, false}, TickCase{"One_1_LastMinuteAtOnce", 1, 1, true, false},
        TickCase{"One_60001_PowerOff", 1, 60001, true, true},
        TickCase{"Thirty_1800001_PowerOff", 30, 1800001, true, true},
        // Negative periods never pass, whatever the idle time (in 32 bits they would wrap
        // to a limit just below 2^32).
        TickCase{"MinusFive_Max_Nothing", -5, kMaxIdle, false, false},
        TickCase{"Int32Min_Max_Nothing", std::numeric_limits<std::int32_t>::min(), kMaxIdle, false, false},
        // 71582 minutes = 4294920000 ms, the last period below 2^32 ms.
        TickCase{"71582_PowerOffPastItsPeriod", 71582, 4294920001u, true, true},
        // 71583 minutes = 4294980000 ms, beyond any idle time; in 32 bits it would be 12704 ms.
        TickCase{"71583_Wrapped32BitLimitIsNotUsed", 71583, 12705, false, false},
        TickCase{"71583_LastMinuteButNeverPowerOff", 71583, kMaxIdle, true, false},
        TickCase{"Int32Max_Nothing", std::numeric_limits<std::int32_t>::max(), kMaxIdle, false, false}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.Name); });

TEST_F(IdleMonitorTest, NeverDoesNothingAndDoesNotMeasure) {
    settings.PowerOffMinutes = 0;
    settings.SoundEnabled = true;
    settings.SoundFile = "alarm.wav";
    host.Window = true;
    IdleMonitor monitor = MakeMonitor();
    TickAt(monitor, kMaxIdle);
    EXPECT_TRUE(log.Calls.empty());
    EXPECT_TRUE(host.Window);
    EXPECT_EQ(withdrawals, 1);
    EXPECT_EQ(monitor.NextTickMs(), IdleMonitor::kLongestSleepMs);
}

TEST_F(IdleMonitorTest, TheSecondMeasurementIsTakenOnlyAfterStartingTheAlarm) {
    settings.PowerOffMinutes = 5;
    settings.SoundEnabled = true;
    settings.SoundFile = "alarm.mp3";
    IdleMonitor monitor = MakeMonitor();
    idle = {240001, 240001};
    TickAt(monitor, 240001);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"measure", "create", "play alarm.mp3", "measure"}));

    // While it plays, a tick starts nothing and reads once.
    log.Calls.clear();
    TickAt(monitor, 240101);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"measure", "play alarm.mp3"}));

    // The user came back while the alarm started: no request on that tick, though the first
    // reading was past the period after a whole warning.
    for (int i = 0; i < kTicksOfWarning; ++i) {
        TickAt(monitor, 250000);
    }
    host.Playing = false;  // the sound ended by itself
    log.Calls.clear();
    idle = {300001, 10};
    TickAt(monitor, 10);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"measure", "play alarm.mp3", "measure"}));
    // And the other way round: the period passed while the alarm started.
    host.Playing = false;
    log.Calls.clear();
    idle = {299999, 300001};
    TickAt(monitor, 300001);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"measure", "play alarm.mp3", "measure", "poweroff"}));
}

TEST_F(IdleMonitorTest, PowerOffIsRepeatedOnEveryTickPastThePeriodAndWithdrawnWhenTheUserIsBack) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();
    for (int i = 0; i < kTicksOfWarning; ++i) {
        TickAt(monitor, 300001);
    }
    const int withdrawn = withdrawals;
    for (int i = 0; i < 3; ++i) {
        TickAt(monitor, 300001);
        EXPECT_EQ(monitor.NextTickMs(), kTick);
    }
    EXPECT_EQ(log.Count("poweroff"), 3);
    EXPECT_EQ(withdrawals, withdrawn);
    EXPECT_EQ(log.Count("create"), 1);  // the window is made once

    TickAt(monitor, 5);
    EXPECT_EQ(withdrawals, withdrawn + 1);
    // Idle again at once past the period: a whole new warning first.
    for (int i = 0; i < kTicksOfWarning; ++i) {
        TickAt(monitor, 400000);
    }
    EXPECT_EQ(log.Count("poweroff"), 3);
    TickAt(monitor, 400000);
    EXPECT_EQ(log.Count("poweroff"), 4);
}

TEST_F(IdleMonitorTest, TheCountdownStartsAndPowerOffIsAskedOnlyOnTicksTheSourceConfirms) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();
    std::deque<bool> answers;
    int asked = 0;
    monitor.SetConfirmIdle([&] {
        ++asked;
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return yes;
    });

    TickAt(monitor, 240000);
    EXPECT_EQ(asked, 0) << "not asked before the last minute";

    // Not confirmed yet: no countdown, and the tick comes again soon to ask again.
    TickAt(monitor, 240001);
    TickAt(monitor, 240101);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(host.Window);
    EXPECT_EQ(monitor.NextTickMs(), kTick);
    answers = {true};
    TickAt(monitor, 240201);
    EXPECT_TRUE(host.Window);

    // Unconfirmed ticks within the warning keep the countdown but never request power-off.
    for (int i = 0; i < kTicksOfWarning + 10; ++i) {
        answers.push_back(i % 3 != 0);
    }
    answers.push_back(false);
    while (!answers.empty()) {
        const bool next = answers.front();
        const int before = log.Count("poweroff");
        TickAt(monitor, 300001);
        EXPECT_TRUE(host.Window);
        if (!next) {
            EXPECT_EQ(log.Count("poweroff"), before);
        }
    }
    EXPECT_GT(log.Count("poweroff"), 0);
    const int requests = log.Count("poweroff");
    const int withdrawn = withdrawals;
    TickAt(monitor, 300101);  // answered false
    EXPECT_EQ(log.Count("poweroff"), requests);
    EXPECT_EQ(withdrawals, withdrawn + 1);
}

TEST_F(IdleMonitorTest, TheAlarmPlaysOnEveryTickOfTheLastMinuteWhenSet) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();

    settings.SoundEnabled = true;
    settings.SoundFile = "alarm.wav";
    TickAt(monitor, 250000);
    TickAt(monitor, 250000);
    EXPECT_EQ(log.Count("play alarm.wav"), 2);

    settings.SoundFile.clear();
    TickAt(monitor, 250000);
    settings.SoundEnabled = false;
    settings.SoundFile = "alarm.wav";
    TickAt(monitor, 250000);
    EXPECT_EQ(log.Count("play alarm.wav"), 2);
}

TEST_F(IdleMonitorTest, TheCountdownFlagDecidesCreationButNotRemoval) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();
    host.Hint = false;
    TickAt(monitor, 250000);
    EXPECT_FALSE(host.Window);

    host.Hint = true;
    TickAt(monitor, 250000);
    EXPECT_TRUE(host.Window);
    // Switched off during the last minute: the window stays until the user comes back.
    host.Hint = false;
    TickAt(monitor, 250000);
    EXPECT_TRUE(host.Window);
    TickAt(monitor, 5);
    EXPECT_FALSE(host.Window);
    EXPECT_EQ(log.Count("destroy"), 1);
}

TEST_F(IdleMonitorTest, ReturningUserRemovesTheWindowAndStopsTheAlarmUnlessAPreviewRuns) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();
    TickAt(monitor, 250000);
    TickAt(monitor, 100);
    EXPECT_FALSE(host.Window);
    EXPECT_EQ(log.Count("stop"), 1);

    // A preview started from the settings window keeps playing.
    host.Preview = true;
    TickAt(monitor, 100);
    TickAt(monitor, 100);
    EXPECT_EQ(log.Count("stop"), 1);

    // Back to the last minute: a fresh window.
    TickAt(monitor, 250000);
    EXPECT_EQ(log.Count("create"), 2);
}

// ---- Idle stretches over time ----------------------------------------------------------------
//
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
        platform::ProcessTokenApi token;
        platform::RecordingExitSession exitSession;
        std::uint32_t measured = c.StartIdleMs;
        const auto read = [&] {
            const std::uint32_t current = now - lastInput + sourceAhead;
            const std::uint32_t answer = lagging ? measured : current;
            measured = current;
            return answer;
        };
        IdleMonitor monitor(
            settings, host, read, [&] { platform::PowerOff(token, exitSession); }, {}, [&] { return now; });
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
        std::uint32_t t = 0;
        while (t <= untilMs) {
            for (; next < c.Events.size() && c.Events[next].AtMs <= t; ++next) {
                const Event& e = c.Events[next];
                if (e.What == Event::Input) {
                    lastInput = origin + e.AtMs;
                    sourceAhead = 0;
                } else if (e.What == Event::SourceJump) {
                    sourceAhead += e.ValueMs;
                }
            }
            now = origin + t;
            const auto requestsBefore = exitSession.Requests.size();
            const int windowsBefore = log.Count("create");
            monitor.Tick();
            if (log.Count("create") > windowsBefore) {
                result.Countdowns.push_back(t);
            }
            if (exitSession.Requests.size() > requestsBefore) {
                EXPECT_EQ(exitSession.Requests.back().Flags, platform::kPowerOffFlags);
                if (!result.FirstPowerOff) {
                    result.FirstPowerOff = t;
                }
                result.Requests.push_back(t);
            }
            // What no tick may ever do: ask with no window up or without a whole warning.
            if (exitSession.Requests.size() > requestsBefore) {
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
                    for (; next < c.Events.size() && c.Events[next].AtMs <= due; ++next) {
                        const Event& e = c.Events[next];
                        if (e.What == Event::Input) {
                            lastInput = origin + e.AtMs;
                            sourceAhead = 0;
                        } else if (e.What == Event::SourceJump) {
                            sourceAhead += e.ValueMs;
                        }
                    }
                    now = origin + due;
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
        StretchCase{"StallPastThePeriodFromBelowTheLastMinute",
                    2,
                    0,
                    {{Event::Input, 0, 0}, {Event::Stall, 50000, 90000}},
                    140000,
                    199000},
        // The reading jumps past the period before the last minute (a source that comes back).
        StretchCase{"SourceJumpPastThePeriodFromBelowTheLastMinute",
                    2,
                    0,
                    {{Event::Input, 0, 0}, {Event::SourceJump, 30000, 100000}},
                    30000,
                    89000},
        // A jump from inside the last minute: the warning counted so far goes on.
        StretchCase{"SourceJumpFromInsideTheLastMinute",
                    2,
                    0,
                    {{Event::Input, 0, 0}, {Event::SourceJump, 70000, 90000}},
                    60100,
                    119100},
        // Stopped 90 s from 10 s into the warning: the stall counts as one second of it.
        StretchCase{"StallFromInsideTheLastMinute",
                    2,
                    0,
                    {{Event::Input, 0, 0}, {Event::Stall, 70000, 90000}},
                    60100,
                    208200},
        // Back during the warning: the window goes, the period starts again.
        StretchCase{
            "ReturnDuringTheWarning", 2, 0, {{Event::Input, 0, 0}, {Event::Input, 90000, 0}}, 150100, 210100},
        // Back during the warning, then the reading jumps past the period: a whole new warning.
        StretchCase{"ReturnThenJump",
                    2,
                    0,
                    {{Event::Input, 0, 0}, {Event::Input, 90000, 0}, {Event::SourceJump, 95000, 200000}},
                    95000,
                    154000},
        // Period 1: every tick with any idle time is the last minute.
        StretchCase{"PeriodOne", 1, 0, {{Event::Input, 0, 0}}, 100, 60100},
        // Started after the user had long gone: countdown at once, power-off a minute later.
        StretchCase{"PeriodOneStartedLongIdle", 1, 3'600'000, {}, 0, 59000},
        StretchCase{"StartedLongIdle", 30, 3'600'000, {}, 0, 59000}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.Name); });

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
