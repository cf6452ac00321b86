#include "app/IdleMonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Tick.h"
#include "platform/session/LastInput.h"

namespace norvaly {
namespace {

constexpr std::uint32_t kMaxIdle = std::numeric_limits<std::uint32_t>::max();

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
    void PlayItem(const std::string& path) override { log_.Calls.push_back("play " + path); }
    void StopSound() override { log_.Calls.push_back("stop"); }
    std::string PreviewCaption() const override { return Caption; }

    bool Hint = true;
    bool Window = false;
    std::string Caption = "&Preview";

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
            [this] { log.Calls.push_back("poweroff"); });
    }

    // One tick with both measurements giving `ms`.
    void TickAt(std::uint32_t ms) {
        steadyIdle = ms;
        MakeMonitor().TimerTimer();
    }

    Recorder log;
    FakeHost host{log};
    Settings settings;
    std::deque<std::uint32_t> idle;  // per-measurement values, then steadyIdle
    std::uint32_t steadyIdle = 0;
};

struct TickCase {
    const char* Name;
    std::int32_t Minutes;
    std::uint32_t IdleMs;
    bool LastMinute;
    bool PowerOff;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.Name;
}

class IdleMonitorTable : public IdleMonitorTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(IdleMonitorTable, AnnouncesAndPowersOffAtTheRightIdleTimes) {
    const TickCase& c = GetParam();
    settings.PowerOffMinutes = c.Minutes;
    TickAt(c.IdleMs);
    EXPECT_EQ(host.Window, c.LastMinute);
    EXPECT_EQ(log.Count("create"), c.LastMinute ? 1 : 0);
    EXPECT_EQ(log.Count("stop"), c.LastMinute ? 0 : 1);
    EXPECT_EQ(log.Count("poweroff"), c.PowerOff ? 1 : 0);
    EXPECT_EQ(log.Count("measure"), 2);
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
    TickAt(kMaxIdle);
    EXPECT_TRUE(log.Calls.empty());
    EXPECT_TRUE(host.Window);
}

TEST_F(IdleMonitorTest, PowerOffFollowsTheSecondMeasurement) {
    settings.PowerOffMinutes = 5;
    settings.SoundEnabled = true;
    settings.SoundFile = "alarm.mp3";
    // Starting the alarm took long enough for the period to pass in between.
    idle = {240001, 300001};
    MakeMonitor().TimerTimer();
    EXPECT_EQ(log.Calls,
              (std::vector<std::string>{"measure", "create", "play alarm.mp3", "measure", "poweroff"}));

    // And the other way round: past the period at first, back before the second look.
    log.Calls.clear();
    idle = {300001, 10};
    MakeMonitor().TimerTimer();
    EXPECT_EQ(log.Count("poweroff"), 0);
}

TEST_F(IdleMonitorTest, PowerOffIsRepeatedOnEveryTickPastThePeriod) {
    settings.PowerOffMinutes = 5;
    steadyIdle = 300001;
    IdleMonitor monitor = MakeMonitor();
    for (int i = 0; i < 3; ++i) {
        monitor.TimerTimer();
    }
    EXPECT_EQ(log.Count("poweroff"), 3);
    EXPECT_EQ(log.Count("create"), 1);  // the window is made once
}

TEST_F(IdleMonitorTest, TheAlarmPlaysOnEveryTickOfTheLastMinuteWhenSet) {
    settings.PowerOffMinutes = 5;
    steadyIdle = 250000;
    IdleMonitor monitor = MakeMonitor();

    settings.SoundEnabled = true;
    settings.SoundFile = "alarm.wav";
    monitor.TimerTimer();
    monitor.TimerTimer();
    EXPECT_EQ(log.Count("play alarm.wav"), 2);

    settings.SoundFile.clear();
    monitor.TimerTimer();
    settings.SoundEnabled = false;
    settings.SoundFile = "alarm.wav";
    monitor.TimerTimer();
    EXPECT_EQ(log.Count("play alarm.wav"), 2);
}

TEST_F(IdleMonitorTest, TheCountdownFlagDecidesCreationButNotRemoval) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();
    host.Hint = false;
    steadyIdle = 250000;
    monitor.TimerTimer();
    EXPECT_FALSE(host.Window);

    host.Hint = true;
    monitor.TimerTimer();
    EXPECT_TRUE(host.Window);
    // Switched off during the last minute: the window stays until the user comes back.
    host.Hint = false;
    monitor.TimerTimer();
    EXPECT_TRUE(host.Window);
    steadyIdle = 5;
    monitor.TimerTimer();
    EXPECT_FALSE(host.Window);
    EXPECT_EQ(log.Count("destroy"), 1);
}

TEST_F(IdleMonitorTest, ReturningUserRemovesTheWindowAndStopsTheAlarmUnlessAPreviewRuns) {
    settings.PowerOffMinutes = 5;
    IdleMonitor monitor = MakeMonitor();
    steadyIdle = 250000;
    monitor.TimerTimer();
    steadyIdle = 100;
    monitor.TimerTimer();
    EXPECT_FALSE(host.Window);
    EXPECT_EQ(log.Count("stop"), 1);

    // A preview started from the settings window keeps playing.
    host.Caption = "&Stop";
    monitor.TimerTimer();
    EXPECT_EQ(log.Count("stop"), 1);
    host.Caption = "Preview";  // not exactly "&Preview"
    monitor.TimerTimer();
    EXPECT_EQ(log.Count("stop"), 1);

    // Back to the last minute: a fresh window.
    steadyIdle = 250000;
    monitor.TimerTimer();
    EXPECT_EQ(log.Count("create"), 2);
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
        settings, host, [&] { return platform::IdleMilliseconds(source, ticks); }, [&] { ++powerOffs; });

    source.Tick = 0xFFFFF000u;  // last input just before the counter wraps
    ticks.Value = source.Tick + 300001u;
    monitor.TimerTimer();
    EXPECT_EQ(powerOffs, 1);

    // A source that cannot be read looks like a user who is there.
    source.Readable = false;
    monitor.TimerTimer();
    EXPECT_EQ(powerOffs, 1);
    EXPECT_FALSE(host.Window);
}

}  // namespace
}  // namespace norvaly
