// Which of two versions is newer (the take-over goes by it), and what --status prints.
#include "app/InstanceStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace norvaly {
namespace {

// Runs a table of version pairs through CompareVersions, then compares two complete StatusText
// reports with literal text and two more lines by search. The comparison is judged by sign alone
// and in both directions, so swapping the arguments must flip the result. The report test keeps
// refilling one InstanceStatus, so each stage inherits the fields set before it.
TEST(CompareVersions, NumbersPartByPart) {
    struct Case {
        const char* A;
        const char* B;
        int Sign;
    };
    // Parts count as numbers, so 2.10 beats 2.9; a missing part counts as 0, and 2.0~rc1 equals
    // 2.0. The twenty-digit part exceeds 64 bits and must still compare as the larger.
    for (const Case& c :
         {Case{"2.0", "2.0", 0}, Case{"2.1", "2.0", 1}, Case{"2.0", "2.1", -1}, Case{"2.10", "2.9", 1},
          Case{"2", "2.0", 0}, Case{"2.0.1", "2.0", 1}, Case{"3.0", "2.99", 1}, Case{"2.0~rc1", "2.0", 0},
          Case{"", "0", 0}, Case{"99999999999999999999", "1", 1}, Case{"1.x", "1.0", 0}}) {
        const int got = CompareVersions(c.A, c.B);
        EXPECT_EQ((got > 0) - (got < 0), c.Sign) << c.A << " vs " << c.B;
        const int back = CompareVersions(c.B, c.A);
        EXPECT_EQ((back > 0) - (back < 0), -c.Sign) << c.B << " vs " << c.A;
    }
}

TEST(StatusText, SaysPeriodIdleHoldAndPause) {
    // The expected 21:30 holds only in UTC, and tzset makes the changed TZ take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    InstanceStatus s;
    s.Version = "2.0";
    s.Pid = 42;
    s.Display = ":3";
    s.PeriodMinutes = 30;
    s.IdleSeconds = 125;
    EXPECT_EQ(StatusText(s),
              "Norvaly 2.0 is running (process 42, display :3).\n"
              "Power off: after 30 minutes idle\n"
              "Idle time: 2 min 5 s\n"
              "Held off: no\n"
              "Not paused\n");
    s.PeriodMinutes = 0;
    s.IdleSeconds = 0;
    s.HeldOff = true;
    s.Holders = {"mpv", "Firefox (playing video)"};
    s.PausedUntil = 1'798'752'600;  // 21:30 UTC
    EXPECT_EQ(StatusText(s),
              "Norvaly 2.0 is running (process 42, display :3).\n"
              "Power off: never\n"
              "Idle time: 0 min 0 s\n"
              "Held off: mpv, Firefox (playing video)\n"
              "Paused until " +
                  LocalTimeOfDay(1'798'752'600) + "\n");
    EXPECT_EQ(LocalTimeOfDay(1'798'752'600), "21:30");
    // HeldOff is still true here, so an empty holder list must give the general wording.
    s.Holders.clear();
    s.IdleTimeAvailable = false;
    const std::string text = StatusText(s);
    EXPECT_NE(text.find("Held off: a program asks the desktop to stay awake\n"), std::string::npos);
    EXPECT_NE(text.find("Idle time: cannot be measured on this desktop"), std::string::npos);
}

}  // namespace
}  // namespace norvaly
