// The settings window's idle timer and its hold-off line: how long the timer sleeps between
// ticks, and what the General page says while something holds power-off off.
#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CountdownWindow.h"
#include "app/SettingsWindow.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/widgets/RzLabel.h"
#include "platform/widgets/RzTrayIcon.h"
#include "platform/idle/LastInput.h"
#include "tests/app/SettingsWindowFixture.h"

namespace norvaly::test {
namespace {

class FakeInhibitor final : public platform::IdleInhibitor {
  public:
    platform::IdleInhibition Current(std::uint32_t) const override { return State; }
    void Say(bool inhibited, std::vector<std::string> holders = {}) {
        State = {inhibited, std::move(holders)};
        Changed();
    }
    platform::IdleInhibition State;
};

struct FakeTicks final : platform::TickCounter {
    std::uint32_t Now() override { return Value; }
    std::uint32_t Value = 1000;
};

using IdleTimer = SettingsWindowFixture;

TEST_F(IdleTimer, SleepsUntilTheLastMinuteCouldBeginAndTicksEvery100MsInIt) {
    WriteConfig("[General]\ntime=2\n");
    auto& form = Form();
    ASSERT_TRUE(form.Timer->isActive());
    EXPECT_EQ(form.Timer->interval(), 100);  // the first tick

    idleMs_ = 0;
    form.Tick();
    EXPECT_EQ(form.Timer->interval(), 5000);
    form.Tick();
    EXPECT_EQ(form.Timer->interval(), 100) << "a long sleep is followed by one tick at the tick rate";
    idleMs_ = 58000;
    form.Tick();
    EXPECT_EQ(form.Timer->interval(), 2001);
    idleMs_ = 60001;
    form.Tick();
    EXPECT_EQ(form.Timer->interval(), 100);
    idleMs_ = 0;  // back: the window goes and the timer sleeps again
    form.Tick();
    EXPECT_FALSE(form.HasCountdownWindow());
    EXPECT_EQ(form.Timer->interval(), 5000);
    EXPECT_TRUE(form.Timer->isActive());

    // OK: the new settings count from the next tick, 100 ms away.
    form.OkClick();
    EXPECT_EQ(form.Timer->interval(), 100);
}

TEST_F(IdleTimer, TicksOnlyOnceTheWindowHasStartedTheTimer) {
    auto& form = Form(false);
    form.Tick();
    EXPECT_FALSE(form.Timer->isActive());
}

// A pipe stands for the idle source's descriptor: its reading drains it, unless it is stuck.
TEST_F(IdleTimer, NewsOfTheIdleSourceIsReadAtOnceAndWakesTheTimer) {
    int news[2];
    ASSERT_EQ(pipe2(news, O_NONBLOCK), 0);
    bool drains = true;
    int reads = 0;
    AppServices services;
    services.ExePath = (dir_ / "norvaly").string();
    services.IdleMilliseconds = [&] {
        ++reads;
        char byte;
        while (drains && read(news[0], &byte, 1) == 1) {
        }
        return 0u;
    };
    services.TickCount = [this] { return clock_; };
    services.IdleNewsDescriptor = news[0];
    WriteConfig("[General]\ntime=2\n");
    form_ = std::make_unique<SettingsWindow>(std::move(services));
    form_->show();
    SettingsWindow& form = *form_;
    form.Tick();
    ASSERT_EQ(form.Timer->interval(), 5000);
    const auto spin = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    };

    const int before = reads;
    ASSERT_EQ(write(news[1], "x", 1), 1);
    ASSERT_TRUE(spin([&] { return reads > before; })) << "read as the news comes";
    EXPECT_EQ(form.Timer->interval(), 100);
    auto* notifier = form.findChild<QSocketNotifier*>();
    ASSERT_NE(notifier, nullptr);
    EXPECT_TRUE(notifier->isEnabled());

    // A descriptor that stays readable is given up rather than woken for all the time.
    drains = false;
    ASSERT_EQ(write(news[1], "y", 1), 1);
    ASSERT_TRUE(spin([&] { return !notifier->isEnabled(); }));
    form_.reset();
    close(news[0]);
    close(news[1]);
}

// A source that announces the marks the tick asks for: no timer runs outside the last minute, its
// news is acted on at once, and the last minute ticks once a second. A pipe stands for its descriptor.
TEST_F(IdleTimer, AWatchingSourceStopsTheTimerAndItsNewsTicksAtOnce) {
    int news[2];
    ASSERT_EQ(pipe2(news, O_NONBLOCK), 0);
    bool takes = true;
    std::vector<platform::IdleWatch> asked;
    AppServices services;
    services.ExePath = (dir_ / "norvaly").string();
    services.IdleMilliseconds = [&] {
        char byte;
        while (read(news[0], &byte, 1) == 1) {
        }
        return idleMs_;
    };
    services.TickCount = [this] { return clock_; };
    services.IdleNewsDescriptor = news[0];
    services.WatchIdle = [&](const platform::IdleWatch& watch) {
        asked.push_back(watch);
        return takes;
    };
    WriteConfig("[General]\ntime=2\nshowhint=1\n");
    form_ = std::make_unique<SettingsWindow>(std::move(services));
    form_->show();
    SettingsWindow& form = *form_;
    const auto spin = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    };

    idleMs_ = 1000;
    form.Tick();
    EXPECT_FALSE(form.Timer->isActive()) << "asleep until the source says";
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().RiseAbove, std::optional<std::uint32_t>(55000)) << "a longest sleep early";
    EXPECT_FALSE(asked.back().DropBelow.has_value());

    // The mark passed: the tick of the last stretch sleeps the precise timer to the moment.
    idleMs_ = 55001;
    ASSERT_EQ(write(news[1], "x", 1), 1);
    ASSERT_TRUE(spin([&] { return form.Timer->isActive(); }));
    EXPECT_EQ(form.Timer->interval(), 5000);
    idleMs_ = 60001;
    form.Tick();
    ASSERT_TRUE(form.HasCountdownWindow());
    EXPECT_EQ(asked.back().RiseAbove, std::optional<std::uint32_t>(120000)) << "the period's end";
    EXPECT_EQ(asked.back().DropBelow, std::optional<std::uint32_t>(30000)) << "the return";
    EXPECT_EQ(form.Timer->interval(), 1000) << "the warning ticks once a second";

    // The return: the countdown goes as the news comes, not at the next tick.
    idleMs_ = 5;
    ASSERT_EQ(write(news[1], "y", 1), 1);
    ASSERT_TRUE(spin([&] { return !form.HasCountdownWindow(); }));
    EXPECT_FALSE(form.Timer->isActive());

    // A source that refuses the marks leaves the tick to read by itself, as before.
    takes = false;
    form.OkClick();  // OK: the next tick comes in 100 ms
    ASSERT_TRUE(form.Timer->isActive());
    form.Tick();
    EXPECT_EQ(form.Timer->interval(), 5000);
    form_.reset();
    close(news[0]);
    close(news[1]);
}

// The window over a hold-off with one peer, whose answers the test gives.
class IdleTimerHoldOff : public SettingsWindowFixture {
  protected:
    IdleTimerHoldOff() {
        auto inhibitor = std::make_unique<FakeInhibitor>();
        peer_ = inhibitor.get();
        hold_.Add(std::move(inhibitor));
        holdOff_ = &hold_;
    }
    ~IdleTimerHoldOff() override { form_.reset(); }  // the window goes before its hold-off

    FakeTicks ticks_;
    platform::IdleHoldOff hold_{ticks_};
    FakeInhibitor* peer_ = nullptr;
};

TEST_F(IdleTimerHoldOff, TheGeneralPageSaysWhoHoldsPowerOffOff) {
    FakeInhibitor& peer = *peer_;
    auto& form = Form();
    form.Tick();
    EXPECT_FALSE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
    ASSERT_EQ(form.Timer->interval(), 5000);

    // Shown as soon as the peer says so, and the next tick comes within 100 ms.
    peer.Say(true, {"Firefox (playing video)"});
    EXPECT_TRUE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
    EXPECT_EQ(form.LabelHoldOff->text(), QStringLiteral("Power-off is held off: Firefox (playing video)."));
    EXPECT_EQ(form.Timer->interval(), 100);

    peer.Say(true, {"org.gnome.Totem", "Firefox (playing video)"});
    EXPECT_EQ(form.LabelHoldOff->text(),
              QStringLiteral("Power-off is held off: org.gnome.Totem, Firefox (playing video)."));
    peer.Say(true);
    EXPECT_EQ(form.LabelHoldOff->text(),
              QStringLiteral("Power-off is held off: a program asks the desktop to stay awake."));
    peer.Say(true, {platform::kWaylandApplicationHolder});
    EXPECT_EQ(form.LabelHoldOff->text(), QStringLiteral("Power-off is held off by an application (Wayland)."));
    peer.Say(true, {"vlc", platform::kWaylandApplicationHolder});
    EXPECT_EQ(form.LabelHoldOff->text(), QStringLiteral("Power-off is held off: vlc, an application (Wayland)."));

    // A long name is cut to the page.
    peer.Say(true, {std::string(300, 'x')});
    EXPECT_LE(form.LabelHoldOff->x() + form.LabelHoldOff->width(), form.TabSheet1->width());
    EXPECT_TRUE(form.LabelHoldOff->text().endsWith(QChar(0x2026)));

    form.Tick();
    peer.Say(false);
    EXPECT_FALSE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
    EXPECT_EQ(form.Timer->interval(), 100);

    // A hold that the peer's answer still reports but no event announced is shown by the tick.
    peer.State = {true, {"mpv"}};
    form.Tick();
    EXPECT_TRUE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
    form_.reset();  // the window lets go of the hold-off
    peer.Say(false);
}

TEST_F(IdleTimerHoldOff, NoHoldOffLineWhereIdleTimeCannotBeMeasured) {
    FakeInhibitor& peer = *peer_;
    auto& form = Form(true, false);
    peer.Say(true, {"mpv"});
    EXPECT_FALSE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
    EXPECT_TRUE(form.LabelIdleUnavailable->isVisibleTo(form.TabSheet1));
    form_.reset();
}

}  // namespace
}  // namespace norvaly::test

namespace norvaly::test {
namespace {

using IdleTimerRefusal = SettingsWindowFixture;

// A refusal says the same in the countdown window, the tray tooltip and the General page, and
// the user's return takes it from all three.
TEST_F(IdleTimerRefusal, TheRefusalIsShownEverywhereUntilTheUserIsBack) {
    WriteConfig("[General]\ntime=1\n");
    auto& form = Form();
    const QString plainHint = form.Tray().RzTrayIcon1->Hint();
    const auto tick = [&] {
        form.Tick();
        clock_ += 100;
        idleMs_ += 100;
    };
    idleMs_ = 100;
    while (powerOffs_ == 0 && idleMs_ < 70000) {
        tick();
    }
    ASSERT_EQ(powerOffs_, 1);
    answers_.push_back({platform::PowerOffAnswer::Kind::Refused,
                        "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Interactive authentication required."});
    tick();
    const QString text = QStringLiteral("Power-off was refused: another user is logged in");
    ASSERT_NE(form.Countdown(), nullptr);
    EXPECT_EQ(form.Countdown()->Message(), text);
    EXPECT_FALSE(form.Countdown()->LabelRefusal->isHidden());
    EXPECT_TRUE(form.Countdown()->RzLabelTimeLeft->isHidden());
    EXPECT_LE(form.Countdown()->LabelRefusal->x() + form.Countdown()->LabelRefusal->width(),
              form.Countdown()->width());
    EXPECT_EQ(form.Tray().RzTrayIcon1->Hint(), text);
    EXPECT_TRUE(form.LabelRefusal->isVisibleTo(form.TabSheet1));
    EXPECT_EQ(form.LabelRefusal->toolTip(), text);
    for (int i = 0; i < 50; ++i) {
        tick();
    }
    EXPECT_EQ(powerOffs_, 1) << "not asked again within the minute";

    idleMs_ = 30;  // input: with a one-minute period the countdown goes on, counting
    tick();
    ASSERT_NE(form.Countdown(), nullptr);
    EXPECT_TRUE(form.Countdown()->Message().startsWith(QStringLiteral("This computer will power off in")));
    EXPECT_TRUE(form.Countdown()->LabelRefusal->isHidden());
    EXPECT_FALSE(form.Countdown()->RzLabelTimeLeft->isHidden());
    EXPECT_EQ(form.Tray().RzTrayIcon1->Hint(), plainHint);
    EXPECT_FALSE(form.LabelRefusal->isVisibleTo(form.TabSheet1));
}

}  // namespace
}  // namespace norvaly::test
