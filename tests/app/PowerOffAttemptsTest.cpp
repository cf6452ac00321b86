// The idle tick with logind's answers: how often it asks after a refusal, an acceptance or no
// answer, what the user is shown, and that the user's return clears it all.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/IdleMonitor.h"
#include "app/PowerOffAttempts.h"
#include "tests/support/RecordingPowerOff.h"

namespace norvaly {
namespace {

using platform::PowerOffAnswer;
constexpr std::uint32_t kTick = IdleMonitor::kTickMs;

class Host final : public IdleMonitorHost {
  public:
    bool ShowHint() const override { return true; }
    bool HasCountdownWindow() const override { return Window; }
    void CreateCountdownWindow() override { Window = true; }
    void DestroyCountdownWindow() override { Window = false; }
    void PlayItem(const std::string&) override {
        ++Plays;
        Playing = true;
    }
    void StopSound() override { Playing = false; }
    bool Previewing() const override { return false; }
    bool SoundPlaying() const override { return Playing; }
    void ShowRefusal(const std::string& reason) override { Refusal = reason; }
    void ClearRefusal() override { Refusal.reset(); }

    bool Window = false;
    bool Playing = false;
    int Plays = 0;
    std::optional<std::string> Refusal;
};

// A one-minute period, the user away since `awaySince`, ticks every 100 ms; logind's answer to
// each request comes `answerDelay` ms after it.
class Refusals : public ::testing::Test {
  protected:
    Refusals() {
        settings.PowerOffMinutes = 1;
        settings.SoundEnabled = true;
        settings.SoundFile = "alarm.wav";
        monitor.SetPowerOffAnswers([this] { return logind.TakeAnswer(); },
                                   [this](const std::string& line) { reports.push_back(line); });
    }

    // Ticks for `ms`; each request is answered with `answer` (none: never) a tick later.
    void Run(std::uint32_t ms, std::optional<PowerOffAnswer> answer) {
        for (std::uint32_t t = 0; t < ms; t += kTick) {
            const std::size_t before = logind.Requests;
            monitor.Tick();
            if (logind.Requests > before) {
                requestTimes.push_back(clock);
                if (answer) {
                    logind.Answers.push_back(*answer);
                }
            }
            clock += kTick;
        }
    }
    std::uint32_t Idle() const { return clock - awaySince; }
    // Input a moment ago: with a one-minute period the warning goes on, yet the user is back.
    void UserBack() { awaySince = clock - 50; }

    Settings settings;
    Host host;
    platform::RecordingPowerOff logind;
    std::uint32_t clock = 0xFFFF8000u;  // wraps during the test
    std::uint32_t awaySince = clock;
    IdleMonitor monitor{settings, host, [this] { return Idle(); },
                        [this] { logind.Send(); }, [] {}, [this] { return clock; }};
    std::vector<std::uint32_t> requestTimes;
    std::vector<std::string> reports;
};

struct AnswerCase {
    const char* Name;
    PowerOffAnswer Answer;
    std::uint32_t QuietMs;       // no request for this long after the answer
    const char* Refusal;         // what the user is shown; nullptr: nothing
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.Name;
}

class RefusalTable : public Refusals, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RefusalTable, AsksAgainOnlyAfterItsWaitAndOnlyWhileTheUserStaysAway) {
    const AnswerCase& c = GetParam();
    Run(60000, c.Answer);
    EXPECT_EQ(logind.Requests, 0u) << "nothing within the minute";
    EXPECT_GT(host.Plays, 0);
    Run(200, c.Answer);
    ASSERT_EQ(logind.Requests, 1u);

    // Three and a half minutes away: one request per wait, each after the wait is over.
    Run(210000, c.Answer);
    ASSERT_GE(requestTimes.size(), 2u);
    for (std::size_t i = 1; i < requestTimes.size(); ++i) {
        const std::uint32_t gap = requestTimes[i] - requestTimes[i - 1];
        EXPECT_GE(gap, c.QuietMs + kTick) << "request " << i;
        EXPECT_LE(gap, c.QuietMs + 3 * kTick) << "request " << i;
    }
    EXPECT_LE(requestTimes.size(), 1 + 210000 / c.QuietMs);
    EXPECT_TRUE(host.Window) << "the countdown stays up";
    if (c.Refusal != nullptr) {
        EXPECT_EQ(host.Refusal, std::optional<std::string>(c.Refusal));
        EXPECT_FALSE(host.Playing) << "the alarm stopped";
        const int plays = host.Plays;
        Run(1000, c.Answer);
        EXPECT_EQ(host.Plays, plays) << "and is not started again";
        ASSERT_EQ(reports.size(), 1u) << "one line for the same refusal";
        EXPECT_NE(reports[0].find(c.Refusal), std::string::npos) << reports[0];
    } else {
        EXPECT_FALSE(host.Refusal.has_value());
        EXPECT_TRUE(reports.empty());
    }

    // The user comes back: everything is cleared and a new request needs a whole new minute.
    UserBack();
    const std::size_t asked = logind.Requests;
    Run(kTick, c.Answer);
    EXPECT_FALSE(host.Refusal.has_value());
    Run(59900, c.Answer);
    EXPECT_EQ(logind.Requests, asked) << "no request without the period and a minute of warning";
    Run(200, c.Answer);
    EXPECT_EQ(logind.Requests, asked + 1) << "asked at once, the old answer counts for nothing";
}

const PowerOffAnswer kInteractive{PowerOffAnswer::Kind::Refused,
                              "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                              "Interactive authentication required."};

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalTable,
    ::testing::Values(
        AnswerCase{"Accepted", {PowerOffAnswer::Kind::Accepted, "", ""}, 30000, nullptr},
        AnswerCase{"AnotherUser", kInteractive, 60000,
                   "another user is logged in"},
        AnswerCase{"AccessDenied",
                   {PowerOffAnswer::Kind::Refused, "org.freedesktop.DBus.Error.AccessDenied", "Permission denied"},
                   60000, "not allowed"},
        AnswerCase{"NoAnswer", {PowerOffAnswer::Kind::NoAnswer, "", ""}, 60000, "logind did not answer"},
        // An error we have no words for: the peer's own text, on one line and bounded.
        AnswerCase{"OwnWords",
                   {PowerOffAnswer::Kind::Refused, "org.example.Error.Odd", "the moon\nis\tin the way"},
                   60000, "the moon is in the way"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.Name); });

// An answer that comes after the user is back counts for nothing.
TEST_F(Refusals, AnAnswerToAnEarlierStretchIsIgnored) {
    Run(60200, std::nullopt);
    ASSERT_EQ(logind.Requests, 1u);
    UserBack();
    Run(kTick, std::nullopt);
    logind.Answers.push_back(kInteractive);  // late, after the return
    Run(5000, std::nullopt);
    EXPECT_FALSE(host.Refusal.has_value());
    EXPECT_TRUE(reports.empty());
}

// Unanswered requests are stamped on every tick until an answer comes (the worker sends one at a
// time), and a different refusal is reported on a line of its own.
TEST_F(Refusals, EachDistinctRefusalIsReportedOnce) {
    Run(60200, kInteractive);
    Run(61000, PowerOffAnswer{PowerOffAnswer::Kind::Refused, "org.freedesktop.DBus.Error.AccessDenied", ""});
    Run(61000, PowerOffAnswer{PowerOffAnswer::Kind::Refused, "org.freedesktop.DBus.Error.AccessDenied", ""});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0],
              "norvaly: power-off was refused: another user is logged in "
              "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: Interactive authentication required.)");
    EXPECT_EQ(reports[1], "norvaly: power-off was refused: not allowed (org.freedesktop.DBus.Error.AccessDenied)");
    EXPECT_EQ(host.Refusal, std::optional<std::string>("not allowed"));
}

TEST_F(Refusals, WithoutAnswersEveryTickPastThePeriodAsks) {
    Run(60200, std::nullopt);
    Run(1000, std::nullopt);
    EXPECT_EQ(logind.Requests, 11u);
}

TEST(RefusalReason, PeerTextIsOneBoundedLine) {
    const std::string reason = RefusalReason({PowerOffAnswer::Kind::Refused, "x.Y", std::string(500, 'a') + "\x1b[2J"});
    EXPECT_LE(reason.size(), 124u);
    EXPECT_EQ(reason.find('\x1b'), std::string::npos);
    EXPECT_EQ(RefusalReason({PowerOffAnswer::Kind::Refused, "x.Y", ""}), "x.Y");
}

}  // namespace
}  // namespace norvaly
