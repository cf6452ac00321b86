/*
 * Checks how the tracker turns idle and resumed events into a last-input tick, with every time
 * passed in by hand so no clock runs. Idled dates the last input one timeout before the event,
 * Resumed forgets it, and LastInputTick returns the current tick while the user is active. IdleAt
 * subtracts that tick from now, which gives the idle time the tests compare.
 */
#include "platform/idle/IdleEventTracker.h"

#include <gtest/gtest.h>

namespace norvaly::platform {
namespace {

constexpr std::uint32_t kTimeout = 1000;

std::uint32_t IdleAt(const IdleEventTracker& tracker, std::uint32_t now) {
    return now - tracker.LastInputTick(now);
}

TEST(IdleEventTracker, ActiveUntilIdledThenCountsFromTheStartOfTheTimeout) {
    IdleEventTracker tracker(kTimeout);
    // Before the first event the user was active less than the timeout ago.
    EXPECT_EQ(IdleAt(tracker, 5000), 0u);
    EXPECT_EQ(IdleAt(tracker, 5900), 0u);

    tracker.Idled(6000);  // no input since 5000
    EXPECT_EQ(tracker.LastInputTick(6000), 5000u);
    EXPECT_EQ(IdleAt(tracker, 6000), 1000u);
    EXPECT_EQ(IdleAt(tracker, 6000 + 299'000), 300'000u);
}

TEST(IdleEventTracker, ResumedMakesTheUserActiveAndTheNextIdledStartsAfresh) {
    IdleEventTracker tracker(kTimeout);
    tracker.Idled(10'000);
    // The start is 10,000 - 1000 = 9000, so 250,000 - 9000 = 241,000.
    EXPECT_EQ(IdleAt(tracker, 250'000), 241'000u);

    tracker.Resumed();
    EXPECT_EQ(IdleAt(tracker, 250'000), 0u);
    EXPECT_EQ(IdleAt(tracker, 250'900), 0u);

    tracker.Idled(251'500);
    EXPECT_EQ(IdleAt(tracker, 251'500), 1000u);
    EXPECT_EQ(IdleAt(tracker, 311'500), 61'000u);
}

TEST(IdleEventTracker, ASecondIdledWithoutResumedKeepsTheEarlierStart) {
    IdleEventTracker tracker(kTimeout);
    tracker.Idled(2000);
    tracker.Idled(9000);
    // The start stays at 2000 - 1000 = 1000; had the second event moved it, this would read 2000.
    EXPECT_EQ(IdleAt(tracker, 10'000), 9000u);
}

TEST(IdleEventTracker, RightAcrossTheWrapOfTheTickCounter) {
    IdleEventTracker tracker(kTimeout);
    tracker.Idled(500);  // the timeout began before the wrap
    // Unsigned arithmetic gives 500 - 1000 = 2^32 - 500, and the later subtraction wraps back to
    // 60,500 + 500 = 61,000.
    EXPECT_EQ(tracker.LastInputTick(500), 0xFFFFFFFFu - 499u);
    EXPECT_EQ(IdleAt(tracker, 60'500), 61'000u);
}

}  // namespace
}  // namespace norvaly::platform
