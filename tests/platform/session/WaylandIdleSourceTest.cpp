/*
 * Runs WaylandIdleSource against a compositor owned by the test, with most tests repeated for each
 * of the two idle protocols. The compositor sends idled and resumed events over its socket, the
 * source takes them in when it is queried, and a tick clock set by hand makes the results exact.
 * After an idled event the idle time is the notification timeout plus the ticks since the reading
 * that took the event. Before such an event, after a resumed one and after the connection is lost
 * it is 0.
 */
#include "platform/session/WaylandIdleSource.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <ostream>

#include "tests/platform/session/FakeTicks.h"
#include "tests/platform/session/TestCompositor.h"

namespace norvaly::platform {
namespace {

using test::TestCompositor;

// Name serves both as the suffix of the test's name and as the printed form of the parameter.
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
    // Only the two protocol flags are set; Seat keeps the default of Offer, and the test that
    // needs no seat clears it itself.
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
    // Starts far above the default timeout, so that the last input, reckoned back from a reading,
    // stays above tick 0.
    FakeTicks ticks_{50'000};
};

TEST_P(WaylandIdleSourceTest, IdledAndResumedEventsGiveTheIdleTime) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath());
    ASSERT_NE(source, nullptr);
    // One notification and no more was requested, with the default timeout.
    EXPECT_EQ(compositor.NotificationTimeouts(),
              std::vector<std::uint32_t>{WaylandIdleSource::kDefaultTimeoutMs});

    // Active: less than the timeout since the last input.
    ticks_.Value = 50'800;
    // 800 ms have passed, but the compositor has not reported idleness, so the answer is 0 and not
    // 800.
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);

    compositor.SendIdled();  // read by the next query, at 51'000
    // The event is taken at 51'000, which puts the last input at 51'000 - 1000 = 50'000. At
    // 350'001 the idle time is therefore 300'001.
    ticks_.Value = 51'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);
    ticks_.Value = 51'000 + 299'001;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 300'001u);

    compositor.SendResumed();
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);
    // Time alone does not start a new idle period; that takes another idled event.
    ticks_.Value += 900;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);

    compositor.SendIdled();
    ticks_.Value += 100;
    // The second period is timed afresh: the last input is idledAt - 1000, and 60'000 ticks later
    // the result is 61'000, with nothing carried over from the first period.
    const std::uint32_t idledAt = ticks_.Value;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);
    ticks_.Value = idledAt + 60'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 61'000u);
}

TEST_P(WaylandIdleSourceTest, ItsDescriptorTellsOfEventsUntilTheNextReadingTakesThem) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath());
    ASSERT_NE(source, nullptr);
    // A timeout of 0 only looks at the descriptor's present state, while a longer one gives the
    // event time to cross the socket.
    const auto readable = [&](int timeoutMs) {
        pollfd fd{.fd = source->NewsDescriptor(), .events = POLLIN, .revents = 0};
        return poll(&fd, 1, timeoutMs) > 0;
    };
    ASSERT_GE(source->NewsDescriptor(), 0);
    EXPECT_FALSE(readable(0));
    compositor.SendIdled();
    EXPECT_TRUE(readable(5000));
    // The clock stood at 50'000 when the event was sent. The result is still 1000 and not 3000, so
    // the count starts at the reading and not at the arrival; whoever watches the descriptor
    // should query soon after it turns readable.
    ticks_.Value = 52'000;
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 1000u);  // timed by the reading that takes it
    EXPECT_FALSE(readable(0));
}

TEST_P(WaylandIdleSourceTest, AskedTimeoutIsTheOneUsedForTheConversion) {
    TestCompositor compositor(OfferOnly(GetParam().Protocol));
    auto source = WaylandIdleSource::Open(GetParam().Protocol, ticks_, compositor.SocketPath(), 2500);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(compositor.NotificationTimeouts(), std::vector<std::uint32_t>{2500});
    // The clock does not move in this test, so the whole 2500 comes from the timeout.
    compositor.SendIdled();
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

    // Without the compositor no resumed event can ever arrive, so an idle time that kept growing
    // from 401'000 would never end. The query fails instead, and 0 stands however far the clock
    // moves.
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
        TestCompositor otherProtocolOnly(OfferOnly(Other(protocol)));
        EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, otherProtocolOnly.SocketPath()), nullptr);
    }
    {
        TestCompositor::Offer offer = OfferOnly(protocol);
        // Both protocols ask for idleness of a particular seat, so the idle global alone is not
        // enough.
        offer.Seat = false;
        TestCompositor noSeat(offer);
        EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, noSeat.SocketPath()), nullptr);
    }
    {
        TestCompositor refusing(OfferOnly(protocol));
        // The globals are on offer here and only the request fails, so Open has to wait for the
        // compositor's answer before it can return a source.
        refusing.RejectRequests();
        EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, refusing.SocketPath()), nullptr);
    }
    EXPECT_EQ(WaylandIdleSource::Open(protocol, ticks_, "/nonexistent/wayland-9"), nullptr);
}

TEST(WaylandIdleSource, PicksItsOwnProtocolWhenBothAreOffered) {
    // The two sources ask for different timeouts, so the idle time tells which notification each
    // one listens to.
    TestCompositor compositor({.Seat = true, .ExtIdleNotify = true, .KdeIdle = true});
    FakeTicks ticks(1000);
    auto ext =
        WaylandIdleSource::Open(WaylandIdleProtocol::ExtIdleNotify, ticks, compositor.SocketPath(), 1000);
    // With the clock at 1000, an input 3000 ms back lies before tick 0. The expected 3000 shows
    // that the result holds across that point.
    auto kde = WaylandIdleSource::Open(WaylandIdleProtocol::KdeIdle, ticks, compositor.SocketPath(), 3000);
    ASSERT_NE(ext, nullptr);
    ASSERT_NE(kde, nullptr);
    compositor.SendIdled();
    EXPECT_EQ(IdleMilliseconds(*ext, ticks), 1000u);
    EXPECT_EQ(IdleMilliseconds(*kde, ticks), 3000u);
}

// The generator turns Name into part of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Protocols, WaylandIdleSourceTest,
                         ::testing::Values(ProtocolCase{"ExtIdleNotify", WaylandIdleProtocol::ExtIdleNotify},
                                           ProtocolCase{"KdeIdle", WaylandIdleProtocol::KdeIdle}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace norvaly::platform
