/*
 * Runs WaylandIdleSource against a compositor on its own thread and a clock the test sets by hand,
 * so idle times come out as exact numbers. A test sends idled or resumed, moves the clock and then
 * queries; an event is dated by the query that reads it, so the order of those three steps decides
 * the expected value. The second fixture adds ConfirmIdle, which wants a fresh probe notification
 * to idle, and an IdleHoldOff fed by the source's inhibitor. Both fixtures run once for each
 * protocol.
 */
#include "platform/wayland/WaylandIdleSource.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/idle/IdleHoldOff.h"

#include "tests/support/FakeTicks.h"
#include "tests/platform/wayland/TestCompositor.h"

namespace norvaly::platform {
namespace {

using test::TestCompositor;

struct ProtocolCase {
    const char* Name;
    WaylandIdleProtocol Protocol;
};

// Named in test listings, instead of the case's raw bytes (pointers that change every run).
void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << c.Name;
}

class WaylandIdleSourceTest : public ::testing::TestWithParam<ProtocolCase> {
  protected:
    // Seat keeps its default of true, so the one thing that differs between the two offers is the
    // idle protocol.
    static TestCompositor::Offer OfferOnly(WaylandIdleProtocol protocol) {
        TestCompositor::Offer offer;
        offer.ExtIdleNotify = protocol == WaylandIdleProtocol::ExtIdleNotify;
        offer.KdeIdle = protocol == WaylandIdleProtocol::KdeIdle;
        return offer;
    }
    static WaylandIdleProtocol Other(WaylandIdleProtocol protocol) {
        return protocol == WaylandIdleProtocol::KdeIdle ? WaylandIdleProtocol::ExtIdleNotify
                                                        : WaylandIdleProtocol::KdeIdle;
    }
    FakeTicks ticks_{50'000};
};

TEST_P(WaylandIdleSourceTest, IdledAndResumedEventsGiveTheIdleTime) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(compositor.NotificationTimeouts(),
              std::vector<std::uint32_t>{WaylandIdleSource::kDefaultTimeoutMs});

    // Active: less than the timeout since the last input.
    ticks_.Value = 50'800;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);

    // Sent before the clock moves but read after it: the query at 51'000 dates the event, and
    // taking off the 1000 ms timeout puts the last input at 50'000.
    compositor.SendIdled();  // read by the next query, at 51'000
    ticks_.Value = 51'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);
    // No new event is needed for the time to grow: 350'001 less the last input at 50'000 is
    // 300'001.
    ticks_.Value = 51'000 + 299'001;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 300'001u);

    compositor.SendResumed();
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);
    // 900 ms is short of the timeout, so no idled has come and the source still answers 0 instead
    // of counting from the resume.
    ticks_.Value += 900;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);

    compositor.SendIdled();
    // The clock is now at 351'001, where the next query reads the idled: the last input becomes
    // 350'001, and 60 s later the answer is 60'000 + 1000.
    ticks_.Value += 100;
    const std::uint32_t idledAt = ticks_.Value;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);
    ticks_.Value = idledAt + 60'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 61'000u);
}

TEST_P(WaylandIdleSourceTest, ItsDescriptorTellsOfEventsUntilTheNextReadingTakesThem) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath());
    ASSERT_NE(source, nullptr);
    const auto readable = [&](int timeoutMs) {
        pollfd fd{.fd = source->NewsDescriptor(), .events = POLLIN, .revents = 0};
        return poll(&fd, 1, timeoutMs) > 0;
    };
    ASSERT_GE(source->NewsDescriptor(), 0);
    EXPECT_FALSE(readable(0));
    compositor.SendIdled();
    // The 5 s is only an upper limit; poll returns as soon as the event can be read.
    EXPECT_TRUE(readable(5000));
    ticks_.Value = 52'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);  // timed by the reading that takes it
    // The query has to drain the socket: a descriptor left readable would wake a waiting event
    // loop again and again.
    EXPECT_FALSE(readable(0));
}

TEST_P(WaylandIdleSourceTest, AskedTimeoutIsTheOneUsedForTheConversion) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath(), 2500);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(compositor.NotificationTimeouts(), std::vector<std::uint32_t>{2500});
    compositor.SendIdled();
    // The clock has not moved since the start, so the whole 2500 comes from the timeout that was
    // asked for.
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 2500u);
}

TEST_P(WaylandIdleSourceTest, ACompositorThatGoesAwayLeavesTheIdleTimeAtZero) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath());
    ASSERT_NE(source, nullptr);
    compositor.SendIdled();
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);
    ticks_.Value += 400'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 401'000u);

    // The notification was idled when the connection went. Had the source kept that state, the
    // idle time would go on growing with nobody left to send a resumed; the failed reading is
    // turned into 0 instead.
    compositor.Stop();
    std::uint32_t tick = 0;
    EXPECT_FALSE(source->GetLastInputInfo(tick));
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);
    ticks_.Value += 400'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);
}

TEST_P(WaylandIdleSourceTest, DoesNotOpenWhereTheCompositorCannotServeIt) {
    const WaylandIdleProtocol protocol = GetParam().Protocol;
    {
        // Each block takes away one thing Open needs: the protocol, the seat, the compositor's
        // consent and finally the socket itself.
        TestCompositor otherProtocolOnly(OfferOnly(Other(protocol)));
        EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, otherProtocolOnly.SocketPath()), nullptr);
    }
    {
        TestCompositor::Offer offer = OfferOnly(protocol);
        offer.Seat = false;
        TestCompositor noSeat(offer);
        EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, noSeat.SocketPath()), nullptr);
    }
    {
        TestCompositor refusing(OfferOnly(protocol));
        // The refusal comes only as an answer to the request, so Open can return null here only by
        // waiting for that answer.
        refusing.RejectRequests();
        EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, refusing.SocketPath()), nullptr);
    }
    EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, "/nonexistent/wayland-9"), nullptr);
}

// The confirmation against a compositor whose inhibitor keeps an idled notification idled: the
// reading alone would power off in the middle of a film while the user types.
class WaylandConfirmTest : public WaylandIdleSourceTest {
  protected:
    void SetUp() override {
        source_ = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor_.SocketPath());
        ASSERT_NE(source_, nullptr);
        holdOff_.Add(source_->OpenInhibitor());
    }
    // The reading as the hold-off passes it on: 0 while an inhibition is held, whatever the source
    // itself says.
    std::uint32_t Idle() { return holdOff_.Apply(IdleMilliseconds(*source_, ticks_)); }
    bool Held() {
        const IdleInhibition hold = holdOff_.Current();
        return hold.Inhibited && hold.Holders == std::vector<std::string>{kWaylandApplicationHolder};
    }
    // Makes the source's notification idle, and a first probe confirm it.
    void IdleAndConfirm() {
        // SendIdled reaches only live notifications that are not idled yet. The first one idles
        // the source's own notification, the second one the probe. The wait between them is needed
        // because the probe's request arrives on the compositor's thread; an idled sent too early
        // would miss it.
        compositor_.SendIdled();
        ticks_.Value += 1000;
        ASSERT_EQ(Idle(), 1000u);
        ASSERT_FALSE(source_->ConfirmIdle()) << "a probe must idle first";
        ASSERT_TRUE(compositor_.WaitForNotificationsMade(2));
        ticks_.Value += WaylandIdleSource::kProbeTimeoutMs;
        compositor_.SendIdled();
        ASSERT_TRUE(source_->ConfirmIdle());
    }

    // Members go in reverse order: the hold-off with its inhibitor first, then the source, then
    // the compositor, so the server outlives its client. It also has to be up before SetUp
    // connects.
    TestCompositor compositor_{OfferOnly(GetParam().Protocol)};
    std::unique_ptr<WaylandIdleSource> source_;
    IdleHoldOff holdOff_{ticks_};
};

TEST_P(WaylandConfirmTest, ALateInhibitorIsFoundByTheNextProbeAndHoldsUntilItIdles) {
    IdleAndConfirm();
    // The confirming call made the next probe, as a tick of the countdown asks every 100 ms.
    ASSERT_TRUE(compositor_.WaitForNotificationsMade(3));
    // Three were made but two are live: the source's own and the newest probe. The one that
    // confirmed is gone.
    EXPECT_EQ(compositor_.NotificationTimeouts(),
              (std::vector<std::uint32_t>{WaylandIdleSource::kDefaultTimeoutMs, WaylandIdleSource::kProbeTimeoutMs}));

    // A film starts; the user types; the source's notification stays idled.
    compositor_.SetInhibited(true);
    // Under the inhibitor this resumes nothing, so the source's notification stays idled and its
    // reading keeps growing although there was input.
    compositor_.SendResumed();
    ticks_.Value += WaylandIdleSource::kProofValidMs + 1;
    EXPECT_FALSE(source_->ConfirmIdle()) << "the proof is too old and no new one came";
    EXPECT_GT(IdleMilliseconds(*source_, ticks_), 2000u) << "the reading alone is stale";
    EXPECT_FALSE(Held()) << "not yet refuted";
    EXPECT_GT(Idle(), 0u);

    compositor_.SendIdled();  // nothing idles under the inhibitor
    // The probe has now been out for longer than the refutation time without idling, which is
    // taken as the sign of an inhibitor: the hold begins and the idle time drops to 0.
    ticks_.Value += WaylandIdleSource::kRefuteAfterMs;
    EXPECT_EQ(Idle(), 0u);
    EXPECT_TRUE(Held());
    EXPECT_FALSE(source_->ConfirmIdle());
    ticks_.Value += 7'200'000;  // a two-hour film
    EXPECT_EQ(Idle(), 0u);
    EXPECT_FALSE(source_->ConfirmIdle());
    EXPECT_EQ(compositor_.NotificationTimeouts().size(), 2u) << "the refuting probe is kept, not replaced";

    // The film ends; the probe idles a timeout later: the period counts from there.
    compositor_.SetInhibited(false);
    compositor_.SendIdled();
    // This query reads the probe's idled and ends the hold. The raw reading is over two hours by
    // now, but the count restarts here, which is why 30 s later the answer is 30'000.
    EXPECT_EQ(Idle(), 0u);
    EXPECT_FALSE(Held());
    EXPECT_TRUE(source_->ConfirmIdle()) << "the probe's idled is recent";
    ASSERT_TRUE(compositor_.WaitForNotificationsMade(4));
    compositor_.SendIdled();  // the next probe, on a quiet seat
    ticks_.Value += 30'000;
    EXPECT_EQ(Idle(), 30'000u);
}

TEST_P(WaylandConfirmTest, AProbeMadeUnderAnInhibitorNeverConfirms) {
    compositor_.SendIdled();
    ticks_.Value += 1000;
    compositor_.SetInhibited(true);
    // 100 rounds of 100 ms make 10 s, long enough for the unanswered probe to be refuted. The
    // idled sent in each round reaches nothing while the inhibitor lasts.
    for (int tick = 0; tick < 100; ++tick) {
        EXPECT_FALSE(source_->ConfirmIdle());
        compositor_.SendIdled();
        ticks_.Value += 100;
    }
    EXPECT_TRUE(Held());
    EXPECT_EQ(Idle(), 0u);
}

TEST_P(WaylandConfirmTest, AnIdledReadLateNeitherConfirmsNorRefutesAndAProofAgesOut) {
    compositor_.SendIdled();
    ASSERT_FALSE(source_->ConfirmIdle());
    ASSERT_TRUE(compositor_.WaitForNotificationsMade(2));
    // Answers the probe, but nothing reads the socket until after the clock has jumped.
    compositor_.SendIdled();
    // The program was busy past the refutation time; the idled waited in the socket. It may have
    // been sent any time since the last reading: too old to confirm, and no sign of a hold.
    ticks_.Value += WaylandIdleSource::kRefuteAfterMs + 5000;
    EXPECT_FALSE(source_->ConfirmIdle());
    EXPECT_FALSE(Held());
    EXPECT_GT(Idle(), 0u);

    // The next probe, answered promptly, confirms.
    ASSERT_TRUE(compositor_.WaitForNotificationsMade(3));
    ticks_.Value += WaylandIdleSource::kProbeTimeoutMs;
    compositor_.SendIdled();
    EXPECT_TRUE(source_->ConfirmIdle());
    // No idled from the probe after it (the seat is quiet in this model until the test says so).
    ticks_.Value += WaylandIdleSource::kProofValidMs - WaylandIdleSource::kProbeTimeoutMs;
    EXPECT_TRUE(source_->ConfirmIdle());
    ticks_.Value += 1;
    EXPECT_FALSE(source_->ConfirmIdle());
}

TEST_P(WaylandConfirmTest, InputWithoutAnInhibitorIsTheUserNotAHold) {
    IdleAndConfirm();
    compositor_.SendResumed();  // the source's notification resumes
    // The probe made by the confirming call is unanswered past the refutation time here too. The
    // difference is that the source's own notification resumed, so the 0 comes from the reading
    // and no hold is reported.
    ticks_.Value += WaylandIdleSource::kRefuteAfterMs + 1;
    EXPECT_FALSE(source_->ConfirmIdle());
    EXPECT_EQ(Idle(), 0u);
    EXPECT_FALSE(Held());
}

TEST_P(WaylandConfirmTest, AProbeTheCompositorRefusesBreaksTheSource) {
    compositor_.SendIdled();
    EXPECT_EQ(Idle(), 1000u);
    compositor_.RejectRequests();
    EXPECT_FALSE(source_->ConfirmIdle());
    // The error comes back on the next reading.
    for (int i = 0; i < 100 && IdleMilliseconds(*source_, ticks_) != 0; ++i) {
        pollfd fd{.fd = source_->NewsDescriptor(), .events = POLLIN, .revents = 0};
        poll(&fd, 1, 100);
    }
    EXPECT_EQ(IdleMilliseconds(*source_, ticks_), 0u);
    EXPECT_FALSE(source_->ConfirmIdle());
    // A lost connection says nothing about an application, so it must not show up as a hold.
    EXPECT_FALSE(Held());
}

// The suites are instantiated by name: deriving from the other fixture does not bring its
// parameters along. The generator's result becomes part of the test name, where GoogleTest takes
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Protocols, WaylandConfirmTest,
                         ::testing::Values(ProtocolCase{"ExtIdleNotify", WaylandIdleProtocol::ExtIdleNotify},
                                           ProtocolCase{"KdeIdle", WaylandIdleProtocol::KdeIdle}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WaylandIdleSource, PicksItsOwnProtocolWhenBothAreOffered) {
    TestCompositor compositor({.Seat = true, .ExtIdleNotify = true, .KdeIdle = true});
    // The clock starts below the second timeout: a last input 3000 ms before tick 1000 lies before
    // zero, so the 3000 expected from kde holds only if the 32-bit tick arithmetic wraps.
    FakeTicks ticks(1000);
    auto ext =
        WaylandIdleSource::Open(WaylandIdleProtocol::ExtIdleNotify, ticks, compositor.SocketPath(), 1000);
    auto kde = WaylandIdleSource::Open(WaylandIdleProtocol::KdeIdle, ticks, compositor.SocketPath(), 3000);
    ASSERT_NE(ext, nullptr);
    ASSERT_NE(kde, nullptr);
    compositor.SendIdled();
    EXPECT_EQ(IdleMilliseconds(*ext, ticks), 1000u);
    EXPECT_EQ(IdleMilliseconds(*kde, ticks), 3000u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, WaylandIdleSourceTest,
                         ::testing::Values(ProtocolCase{"ExtIdleNotify", WaylandIdleProtocol::ExtIdleNotify},
                                           ProtocolCase{"KdeIdle", WaylandIdleProtocol::KdeIdle}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace norvaly::platform
