// Joining the peers' answers into the hold-off, and the idle time it lets power-off see.
#include "platform/idle/IdleHoldOff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeTicks.h"

namespace norvaly::platform {
namespace {

class FakeInhibitor final : public IdleInhibitor {
  public:
    IdleInhibition Current(std::uint32_t) const override { return State; }
    // A new answer, announced as a peer announces it.
    void Say(bool inhibited, std::vector<std::string> holders = {}) {
        State = {inhibited, std::move(holders)};
        Changed();
    }
    IdleInhibition State;
};

class IdleHoldOffTest : public ::testing::Test {
  protected:
    IdleHoldOffTest() {
        for (FakeInhibitor*& peer : peers_) {
            auto inhibitor = std::make_unique<FakeInhibitor>();
            peer = inhibitor.get();
            holdOff_.Add(std::move(inhibitor));
        }
        holdOff_.SetOnChange([this] { ++changes_; });
    }

    FakeTicks ticks_{0xFFFFFF00u};  // wraps during the tests
    IdleHoldOff holdOff_{ticks_};
    FakeInhibitor* peers_[2] = {};
    int changes_ = 0;
};

TEST_F(IdleHoldOffTest, TheIdleTimeReadsZeroWhileHeldAndCountsFromTheEndOfTheHold) {
    EXPECT_EQ(holdOff_.Apply(90'000), 90'000u);

    peers_[0]->Say(true, {"mpv (playing a film)"});
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(holdOff_.Apply(90'000), 0u);
    ticks_.Value += 7'200'000;  // a two-hour film, no input
    EXPECT_EQ(holdOff_.Apply(7'290'000), 0u);

    // Released between two ticks: the period starts when the peer says so, not at the next tick.
    ticks_.Value += 3000;
    peers_[0]->Say(false);
    ticks_.Value += 2000;
    EXPECT_EQ(holdOff_.Apply(7'295'000), 2000u);
    ticks_.Value += 60'000;
    EXPECT_EQ(holdOff_.Apply(7'355'000), 62'000u);

    // Input after the hold: the idle time is the source's own again.
    EXPECT_EQ(holdOff_.Apply(500), 500u);
    ticks_.Value += 100'000;
    EXPECT_EQ(holdOff_.Apply(100'500), 100'500u);
}

TEST_F(IdleHoldOffTest, AHoldThatExpiresUnannouncedCountsFromTheTickThatFindsItGone) {
    peers_[1]->State = {true, {}};
    EXPECT_EQ(holdOff_.Apply(40'000), 0u);
    ticks_.Value += 5000;
    peers_[1]->State = {};  // its answer aged out: nobody knows when the hold really ended
    EXPECT_EQ(holdOff_.Apply(45'000), 0u);
    ticks_.Value += 1000;
    EXPECT_EQ(holdOff_.Apply(46'000), 1000u);
    EXPECT_EQ(changes_, 0);
}

TEST_F(IdleHoldOffTest, AnyPeerHoldsAndEachHolderIsNamedOnce) {
    EXPECT_FALSE(holdOff_.Current().Inhibited);
    peers_[0]->Say(true, {"Firefox (playing video)", "mpv"});
    peers_[1]->Say(true, {"mpv"});
    const IdleInhibition both = holdOff_.Current();
    EXPECT_TRUE(both.Inhibited);
    EXPECT_EQ(both.Holders, (std::vector<std::string>{"Firefox (playing video)", "mpv"}));

    peers_[0]->Say(false);
    EXPECT_EQ(holdOff_.Apply(10), 0u) << "the other one still holds";
    peers_[1]->Say(true);  // holds, names nobody
    EXPECT_EQ(holdOff_.Current(), (IdleInhibition{true, {}}));
    peers_[1]->Say(false);
    EXPECT_FALSE(holdOff_.Current().Inhibited);
    EXPECT_EQ(changes_, 5);
}

TEST(IdleHoldOffEmpty, WithoutPeersNothingIsHeld) {
    FakeTicks ticks(5);
    IdleHoldOff holdOff(ticks);
    EXPECT_EQ(holdOff.Count(), 0u);
    EXPECT_EQ(holdOff.Apply(123'456), 123'456u);
    EXPECT_FALSE(holdOff.Current().Inhibited);
}

}  // namespace
}  // namespace norvaly::platform
