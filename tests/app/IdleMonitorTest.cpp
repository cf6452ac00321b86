// The idle tick against a recording host: when it announces, plays, powers off and withdraws.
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

}  // namespace
}  // namespace norvaly
