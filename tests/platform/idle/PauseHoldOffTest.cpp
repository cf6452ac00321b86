// The user's pause as one more hold: what power-off sees while it lasts and after it ends.
#include "platform/idle/PauseHoldOff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <memory>

#include "tests/support/FakeTicks.h"

namespace norvaly::platform {
namespace {

// Puts a single pause into the hold-off, so any hold that Apply or Current reports comes from it.
class PauseHoldOffTest : public ::testing::Test {
  protected:
    PauseHoldOffTest() {
        auto pause = std::make_unique<PauseHoldOff>(ticks_);
        // The hold-off takes over ownership, so this plain pointer is kept to drive the pause and
        // is valid only as long as holdOff_.
        pause_ = pause.get();
        holdOff_.Add(std::move(pause));
        holdOff_.SetOnChange([this] { ++changes_; });
    }

    // The wrap is 65,536 ms away, well inside the two-hour pause. Declared before holdOff_, which
    // is built with it and must go first.
    FakeTicks ticks_{0xFFFF0000u};  // the tick clock wraps during a pause
    IdleHoldOff holdOff_{ticks_};
    PauseHoldOff* pause_ = nullptr;
    int changes_ = 0;
};

TEST_F(PauseHoldOffTest, IdleReadsZeroWhilePausedAndCountsFromThePausesEnd) {
    EXPECT_EQ(holdOff_.Apply(600'000), 600'000u);
    pause_->Start(2 * 3600 * 1000);
    EXPECT_EQ(changes_, 1) << "a pause re-arms the tick at once";
    EXPECT_EQ(holdOff_.Apply(600'000), 0u);
    // One millisecond short of the end, to pin down the boundary: still active with 1 left here,
    // over after one more.
    ticks_.Value += 2 * 3600 * 1000 - 1;
    EXPECT_TRUE(pause_->Active());
    EXPECT_EQ(pause_->Remaining(), 1u);
    EXPECT_EQ(holdOff_.Apply(7'800'000), 0u);
    ticks_.Value += 1;
    EXPECT_FALSE(pause_->Active()) << "it ends by itself";
    // The source claims 7,800,001 ms, yet this first reading without the hold gives 0 and starts
    // the count, so 1000 ms later it gives 1000.
    EXPECT_EQ(holdOff_.Apply(7'800'001), 0u) << "read at its end (its timer, below, announces it)";
    ticks_.Value += 1000;
    // No input through the whole pause: the period starts again at its end, not at once.
    EXPECT_EQ(holdOff_.Apply(7'801'000), 1000u);
}

TEST_F(PauseHoldOffTest, StartReplacesStopAndZeroEndAndTheLengthIsBounded) {
    pause_->Start(3600 * 1000);
    ticks_.Value += 1000;
    pause_->Start(60 * 1000);
    EXPECT_EQ(pause_->Remaining(), 60'000u) << "the new pause replaces the old one";
    pause_->Stop();
    EXPECT_FALSE(pause_->Active());
    // Two starts and one stop: replacing a running pause announces one change, not an end and a
    // start.
    EXPECT_EQ(changes_, 3);
    pause_->Stop();
    EXPECT_EQ(changes_, 3) << "stopping no pause changes nothing";
    pause_->Start(0);
    EXPECT_FALSE(pause_->Active());

    // The largest length is cut to kLongestMs instead of being refused.
    pause_->Start(0xFFFFFFFFu);
    EXPECT_EQ(pause_->Remaining(), PauseHoldOff::kLongestMs);
    pause_->Start(1000);
    EXPECT_EQ(holdOff_.Current(), (IdleInhibition{true, {}})) << "holds, names nobody";
}

// Uses the real clock and the Qt event loop, since moving a fake tick fires no timer.
TEST(PauseHoldOffEnd, TheEndIsAnnouncedWhenItComes) {
    SystemTickCounter ticks;
    IdleHoldOff holdOff(ticks);
    auto owned = std::make_unique<PauseHoldOff>(ticks);
    PauseHoldOff& pause = *owned;
    holdOff.Add(std::move(owned));
    int changes = 0;
    holdOff.SetOnChange([&] { ++changes; });
    pause.Start(30);
    ASSERT_EQ(changes, 1);
    const std::uint32_t started = ticks.Now();
    QDeadlineTimer deadline(10'000);
    // Nothing here asks the pause or the hold-off, so only the announced end can raise the count
    // to 2. The ten-second deadline turns a missing announcement into a failure instead of a hang.
    while (changes < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(changes, 2) << "the end came without a tick asking";
    EXPECT_FALSE(pause.Active());
    // The end may come late on a busy machine but must not come early, so only the lower bound is
    // checked.
    EXPECT_GE(ticks.Now() - started, 30u);
    EXPECT_FALSE(holdOff.Current().Inhibited);
}

}  // namespace
}  // namespace norvaly::platform
