/*
 * Checks which idle source is chosen for a desktop session and which ones are probed on the way.
 * Each table row gives a session environment and the kinds that answer in it; ChooseIdleSource
 * asks the fake factory, which logs every attempt and hands out sources marked by their tick. The
 * test then compares the chosen kind, the order of attempts and the mark. Separate tests cover the
 * source used when nothing answers and the reading of the environment variables, which are
 * process-wide and so are saved and restored around the test.
 */
#include "platform/idle/IdleSourceChooser.h"

#include "tests/support/FakeTicks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace norvaly::platform {
namespace {

// Reports one fixed tick and always succeeds, so a test can recognise the object by what it
// returns.
class FixedSource final : public LastInputSource {
  public:
    explicit FixedSource(std::uint32_t tick) : tick_(tick) {}
    bool GetLastInputInfo(std::uint32_t& lastInputTick) override {
        lastInputTick = tick_;
        return true;
    }

  private:
    std::uint32_t tick_;
};

// Opens the kinds it is told answer in this session, and records every attempt in order.
class FakeFactory final : public IdleSourceFactory {
  public:
    // A kind left out of this set still gets logged when it is asked for, but opens as nullptr.
    explicit FakeFactory(std::set<IdleSourceKind> answering) : answering_(std::move(answering)) {}

    std::unique_ptr<LastInputSource> OpenXScreenSaver() override {
        return Open(IdleSourceKind::XScreenSaver);
    }
    std::unique_ptr<LastInputSource> OpenMutterIdleMonitor() override {
        return Open(IdleSourceKind::MutterIdleMonitor);
    }
    std::unique_ptr<LastInputSource> OpenExtIdleNotify() override {
        return Open(IdleSourceKind::ExtIdleNotify);
    }
    std::unique_ptr<LastInputSource> OpenKdeIdle() override { return Open(IdleSourceKind::KdeIdle); }

    // Holds failed attempts as well as the successful one, in call order, so both an extra probe
    // and a wrong order show up in a comparison.
    std::vector<IdleSourceKind> Tried;

  private:
    std::unique_ptr<LastInputSource> Open(IdleSourceKind kind) {
        // Logged before the answer is looked up, otherwise the probes that fail would be missing
        // from the list.
        Tried.push_back(kind);
        if (answering_.count(kind) == 0) {
            return nullptr;
        }
        // The tick tells the sources apart.
        return std::make_unique<FixedSource>(static_cast<std::uint32_t>(kind) + 100);
    }
    std::set<IdleSourceKind> answering_;
};

using K = IdleSourceKind;

// Env is filled in the order session type, Wayland display, X11 display. Answering may list more
// kinds than the choice should reach, which proves that a better one stops the search.
struct ChoiceCase {
    const char* Name;
    SessionEnvironment Env;
    std::set<K> Answering;
    K Expected;
    std::vector<K> Tried;  // what may be probed, in order; nothing else is touched
};

// Used where the first probe must win although every other kind would answer too.
const std::set<K> kEverything = {K::XScreenSaver, K::MutterIdleMonitor, K::ExtIdleNotify, K::KdeIdle};

// Sway17 shows a full search: Mutter and ExtIdleNotify both return nullptr, KdeIdle answers and is
// chosen, and XScreenSaver is not tried although it would answer. Mutter is tried in every row
// where XScreenSaver has not already answered, while the two Wayland protocols are tried only in
// rows that have a Wayland display and are not X11 sessions.
const ChoiceCase kCases[] = {
    // X11 sessions use the X screen saver, and never touch Wayland.
    {"X11", {"x11", false, true}, kEverything, K::XScreenSaver, {K::XScreenSaver}},
    {"X11WithNestedCompositor", {"x11", true, true}, kEverything, K::XScreenSaver, {K::XScreenSaver}},
    {"StartxFromConsole", {"tty", false, true}, {K::XScreenSaver}, K::XScreenSaver, {K::XScreenSaver}},
    {"NoSessionTypeButDisplay", {"", false, true}, {K::XScreenSaver}, K::XScreenSaver, {K::XScreenSaver}},
    {"GnomeOnXorgWithoutExtension",
     {"x11", false, true},
     {K::MutterIdleMonitor},
     K::MutterIdleMonitor,
     {K::XScreenSaver, K::MutterIdleMonitor}},
    {"X11NothingAnswers", {"x11", false, true}, {}, K::Unavailable, {K::XScreenSaver, K::MutterIdleMonitor}},
    {"X11TypeWithoutDisplay",
     {"x11", false, false},
     {K::XScreenSaver},
     K::Unavailable,
     {K::MutterIdleMonitor}},
    // GNOME on Wayland: Mutter.
    {"GnomeWayland", {"wayland", true, true}, kEverything, K::MutterIdleMonitor, {K::MutterIdleMonitor}},
    {"GnomeWaylandAppWithoutWaylandDisplay",
     {"wayland", false, true},
     {K::MutterIdleMonitor, K::XScreenSaver},
     K::MutterIdleMonitor,
     {K::MutterIdleMonitor}},
    // Other compositors: the newer protocol first.
    {"KdePlasma6",
     {"wayland", true, true},
     {K::ExtIdleNotify, K::KdeIdle, K::XScreenSaver},
     K::ExtIdleNotify,
     {K::MutterIdleMonitor, K::ExtIdleNotify}},
    {"Sway17",
     {"wayland", true, true},
     {K::KdeIdle, K::XScreenSaver},
     K::KdeIdle,
     {K::MutterIdleMonitor, K::ExtIdleNotify, K::KdeIdle}},
    {"SwayFromConsole",
     {"tty", true, false},
     {K::KdeIdle},
     K::KdeIdle,
     {K::MutterIdleMonitor, K::ExtIdleNotify, K::KdeIdle}},
    {"WaylandDisplayWithoutSessionType",
     {"", true, true},
     {K::ExtIdleNotify, K::XScreenSaver},
     K::ExtIdleNotify,
     {K::MutterIdleMonitor, K::ExtIdleNotify}},
    // Wayland with only XWayland answering: its counter misses native windows, so nothing.
    {"WaylandOnlyXWayland",
     {"wayland", true, true},
     {K::XScreenSaver},
     K::Unavailable,
     {K::MutterIdleMonitor, K::ExtIdleNotify, K::KdeIdle}},
    {"WaylandTypeOnlyXWayland",
     {"wayland", false, true},
     {K::XScreenSaver},
     K::Unavailable,
     {K::MutterIdleMonitor}},
    // No display at all.
    {"Console", {"tty", false, false}, {}, K::Unavailable, {K::MutterIdleMonitor}},
};

class ChooseIdleSourceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseIdleSourceTest, PicksTheTrustworthySourceAndProbesOnlyWhatTheChoiceNeeds) {
    const ChoiceCase& c = GetParam();
    FakeFactory factory(c.Answering);
    FakeTicks ticks(1000);
    ChosenIdleSource chosen = ChooseIdleSource(c.Env, factory);

    EXPECT_EQ(chosen.Kind, c.Expected) << IdleSourceName(chosen.Kind);
    EXPECT_EQ(chosen.Available(), c.Expected != K::Unavailable);
    // Equality of the whole vector also fails on a repeated or needless probe, even when the right
    // source was chosen in the end.
    EXPECT_EQ(factory.Tried, c.Tried);
    // A source is required even when nothing answered, so callers can use it without a null check;
    // the assertion stops the test before the dereferences below.
    ASSERT_NE(chosen.Source, nullptr);
    std::uint32_t tick = 0;
    if (c.Expected == K::Unavailable) {
        EXPECT_FALSE(chosen.Source->GetLastInputInfo(tick));
        // A failed reading must count as no idle time: with the clock at 1000, taking the
        // untouched tick of 0 as the last input would give 1000 instead.
        EXPECT_EQ(IdleMilliseconds(*chosen.Source, ticks), 0u);
    } else {
        // The source handed back is the one the factory opened for that kind.
        ASSERT_TRUE(chosen.Source->GetLastInputInfo(tick));
        // The mark is the kind's numeric value plus 100, so a source opened for another kind would
        // give a different tick.
        EXPECT_EQ(tick, static_cast<std::uint32_t>(c.Expected) + 100);
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sessions, ChooseIdleSourceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(UnavailableIdleSource, ReportsZeroHoweverLongTheClockRuns) {
    UnavailableIdleSource source;
    // Covers the start of the clock, a value just over five minutes and the highest tick before
    // the wrap.
    for (std::uint32_t now : {0u, 300001u, 0xFFFFFFFFu}) {
        FakeTicks ticks(now);
        EXPECT_EQ(IdleMilliseconds(source, ticks), 0u);
    }
}

// Starts each test with the three variables unset, whatever session the tests run in, and puts the
// old values back afterwards.
class SessionEnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name)) {
                // The value is copied into a string before unsetenv, because the pointer from
                // getenv need not stay valid once the environment changes. A variable that was set
                // but empty is saved too.
                saved_.emplace_back(name, value);
            }
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kNames) {
            // Clears what the test set first, so a variable that did not exist before is missing
            // again afterwards; only the saved ones are set anew.
            unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    static constexpr const char* kNames[] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "DISPLAY"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SessionEnvironmentTest, ReadsTheSessionVariablesAndTreatsEmptyAsUnset) {
    // Taken while all three are unset, and again after the changes below, so the second call must
    // read the environment afresh.
    SessionEnvironment none = SessionEnvironment::FromProcess();
    EXPECT_EQ(none.SessionType, "");
    EXPECT_FALSE(none.HasWaylandDisplay);
    EXPECT_FALSE(none.HasX11Display);

    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // DISPLAY exists but is empty, which must not count as an X11 display.
    setenv("DISPLAY", "", 1);
    SessionEnvironment wayland = SessionEnvironment::FromProcess();
    EXPECT_EQ(wayland.SessionType, "wayland");
    EXPECT_TRUE(wayland.HasWaylandDisplay);
    EXPECT_FALSE(wayland.HasX11Display);
}

}  // namespace
}  // namespace norvaly::platform
