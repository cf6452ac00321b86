// The SYNC idle source against a real X server (Xvfb): its reading, and the news its alarms give
// on its descriptor when the idle time passes a mark or input comes (XTest, as a user's would).
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>

// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/idle/HeldIdleReading.h"
#include "platform/x11/X11SyncLastInput.h"
#include "tests/support/Xvfb.h"

namespace norvaly::platform {
namespace {

using Clock = std::chrono::steady_clock;

class X11SyncLastInputTest : public test::XvfbTest {
  protected:
    void SetUpOnDisplay() override {
        name_ = DisplayName();
        X11DisplayPtr display = OpenX11Display(name_.c_str());
        ASSERT_NE(display, nullptr);
        source_ = X11SyncLastInput::Open(display, ticks_);
        ASSERT_NE(source_, nullptr) << "Xvfb has SYNC and its IDLETIME counter";
        ASSERT_EQ(display, nullptr) << "the source took the connection";
        user_ = OpenX11Display(name_.c_str());
        ASSERT_NE(user_, nullptr);
    }

    std::uint32_t Idle() { return IdleMilliseconds(*source_, ticks_); }

    void Move() {
        static int x = 0;
        x = (x + 7) % 400;
        XTestFakeMotionEvent(user_.get(), 0, x, 100, CurrentTime);
        XSync(user_.get(), False);
    }

    // Waits for the source's descriptor to become readable, up to `limitMs`.
    bool NewsWithin(int limitMs) {
        pollfd fd{.fd = source_->NewsDescriptor(), .events = POLLIN, .revents = 0};
        return poll(&fd, 1, limitMs) == 1;
    }

    std::string name_;
    SystemTickCounter ticks_;
    std::unique_ptr<X11SyncLastInput> source_;
    X11DisplayPtr user_;
};

TEST_F(X11SyncLastInputTest, ReadsTheIdleTimeThatInputResets) {
    Move();
    const std::uint32_t fresh = Idle();
    EXPECT_LT(fresh, 1000u);
    const auto start = Clock::now();
    while (Idle() < fresh + 200) {
        ASSERT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the idle time does not grow";
        NewsWithin(20);
    }
    Move();
    EXPECT_LT(Idle(), 200u);
}

// Each mark is watched from where the reading stands; once it is crossed the descriptor wakes, the
// reading shows it, and the same alarms serve the next watch.
TEST_F(X11SyncLastInputTest, WakesWhenTheIdleTimePassesAMarkOrInputComes) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Move();
        const std::uint32_t mark = Idle() + 300;
        ASSERT_TRUE(source_->Watch({.RiseAbove = mark, .DropBelow = std::nullopt}));
        const std::uint64_t before = source_->AlarmsSeen();
        ASSERT_TRUE(NewsWithin(10'000)) << "no alarm at the mark";
        EXPECT_GT(Idle(), mark);
        EXPECT_EQ(source_->AlarmsSeen(), before + 1);
        EXPECT_FALSE(NewsWithin(0)) << "the reading takes the news in";

        const std::uint32_t now = Idle();
        ASSERT_TRUE(source_->Watch({.RiseAbove = now + 60'000, .DropBelow = now / 2}));
        Move();
        ASSERT_TRUE(NewsWithin(10'000)) << "no alarm for the input";
        EXPECT_LT(Idle(), now);
        EXPECT_EQ(source_->AlarmsSeen(), before + 2);
    }
    // A screen saver reset counts as input, as it does for the screen saver itself.
    while (Idle() < 100) {
        NewsWithin(10);
    }
    const std::uint32_t now = Idle();
    ASSERT_TRUE(source_->Watch({.RiseAbove = std::nullopt, .DropBelow = now / 2}));
    XResetScreenSaver(user_.get());
    XSync(user_.get(), False);
    ASSERT_TRUE(NewsWithin(10'000));
    EXPECT_LT(Idle(), now / 2);
}

// Each tick of the last minute asks for the same watch: the alarms stand where they are, and still
// fire; once one has fired, the same watch sets them again.
TEST_F(X11SyncLastInputTest, TheSameWatchAgainLeavesTheAlarmsStandingUntilOneFires) {
    Move();
    const IdleWatch watch{.RiseAbove = Idle() + 60'000, .DropBelow = 50};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        while (Idle() < 100) {
            NewsWithin(10);
        }
        const std::uint64_t moves = source_->AlarmMoves();
        ASSERT_TRUE(source_->Watch(watch));
        EXPECT_EQ(source_->AlarmMoves(), moves + 1);
        for (int tick = 0; tick < 3; ++tick) {
            Idle();
            ASSERT_TRUE(source_->Watch(watch));
        }
        EXPECT_EQ(source_->AlarmMoves(), moves + 1) << "moved again for the same marks";
        Move();
        ASSERT_TRUE(NewsWithin(10'000)) << "the standing alarm did not fire";
        EXPECT_LT(Idle(), 50u);  // the reading takes the alarm in; the next round's watch is the same
    }
}

TEST_F(X11SyncLastInputTest, AMarkAlreadyCrossedIsRefusedSoTheReaderLooksItself) {
    Move();
    while (Idle() < 50) {
        NewsWithin(10);
    }
    const std::uint32_t now = Idle();
    EXPECT_FALSE(source_->Watch({.RiseAbove = 0, .DropBelow = std::nullopt})) << "already past";
    EXPECT_FALSE(source_->Watch({.RiseAbove = std::nullopt, .DropBelow = now + 60'000})) << "already below";
    EXPECT_TRUE(source_->Watch({.RiseAbove = now + 60'000, .DropBelow = now / 2}));
    EXPECT_TRUE(source_->Watch({})) << "nothing to watch: silent";
    Move();
    EXPECT_FALSE(NewsWithin(300)) << "input is news only while watched for";
}

// Marks on the idle time power-off sees, placed on the source's counter while a hold-off has kept
// the report behind it.
TEST(HeldIdleReadingTest, MovesTheMarksByWhatTheHoldKeptBack) {
    struct Case {
        const char* Name;
        std::uint32_t Source, Reported;
        IdleWatch Asked, Expected;
    };
    const Case cases[] = {
        {"no hold", 5000, 5000, {.RiseAbove = 540'000, .DropBelow = {}}, {.RiseAbove = 540'000, .DropBelow = {}}},
        {"no hold, last minute", 541'000, 541'000, {600'000, 541'000}, {600'000, 541'000}},
        {"held", 90'000, 0, {.RiseAbove = 540'000, .DropBelow = {}}, {.RiseAbove = 630'000, .DropBelow = {}}},
        {"hold ended: the next input re-bases, the mark waits where it is", 90'000, 3000, {540'000, {}},
         {540'000, 90'000}},
        {"hold ended, the counter past the mark", 600'000, 3000, {540'000, {}}, {1'137'000, 600'000}},
        {"hold ended, last minute", 700'000, 541'000, {600'000, 541'000}, {759'000, 700'000}},
        {"far marks stay far", 0xFFFF'0000u, 0, {0xFFFF'FFF0u, {}}, {0xFFFF'FFFFu, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HeldIdleReading reading;
        EXPECT_EQ(reading.Take(c.Source, c.Reported), c.Reported);
        const IdleWatch got = reading.OnSource(c.Asked);
        EXPECT_EQ(got.RiseAbove, c.Expected.RiseAbove);
        EXPECT_EQ(got.DropBelow, c.Expected.DropBelow);
        EXPECT_EQ(reading.Holding(), c.Reported == 0 && c.Source > 0) << "a hold can end without news";
    }
}

}  // namespace
}  // namespace norvaly::platform
