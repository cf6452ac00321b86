// GNOME's idle source against a fake org.gnome.Mutter.IdleMonitor (python3-dbusmock) on a
// private session bus that the test starts. Nothing here spins the Qt event loop: the source
// must get its answers without it.
#include "platform/desktop/MutterIdleSource.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeTicks.h"
#include "tests/support/PrivateBus.h"

namespace norvaly::platform {
namespace {

using test::ChildProcess;
using test::kPython;
using Clock = std::chrono::steady_clock;

const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");

class MutterIdleSourceTest : public test::PrivateBusTest {
  protected:
    void TearDown() override {
        mock_.reset();
        PrivateBusTest::TearDown();
    }

    void StartFakeMutter() {
        mock_ = ChildProcess::Start({kPython, "-m", "dbusmock", "--session", kService.toStdString(),
                                     kPath.toStdString(), kService.toStdString()},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + Address()}, ChildProcess::Output::Discard);
        ASSERT_TRUE(test::WaitForService(*connection_, kService))
            << "the fake Mutter did not appear on the bus";
    }
    // Makes GetIdletime run `code` (Python; `ret` is the answer).
    void SetGetIdletime(const std::string& code) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
        call << QString() << QStringLiteral("GetIdletime") << QString() << QStringLiteral("t")
             << QString::fromStdString(code);
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    void ReportIdle(std::uint64_t ms) { SetGetIdletime("ret = " + std::to_string(ms)); }

    // Queries until the idle time reads `expected` (the answer of a later call has come).
    bool WaitForIdle(MutterIdleSource& source, std::uint32_t expected) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            if (IdleMilliseconds(source, ticks_) == expected) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<ChildProcess> mock_;
    FakeTicks ticks_{1'000'000};
};

TEST_F(MutterIdleSourceTest, ReportsWhatMutterMeasuresAndFollowsItWithoutTheEventLoop) {
    StartFakeMutter();
    ReportIdle(90'000);
    auto source = MutterIdleSource::Open(*connection_, ticks_);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 90'000u);

    ReportIdle(310'000);
    EXPECT_TRUE(WaitForIdle(*source, 310'000));
    ReportIdle(120);  // the user came back
    EXPECT_TRUE(WaitForIdle(*source, 120));
}

TEST_F(MutterIdleSourceTest, DoesNotOpenWhereNothingAnswers) {
    EXPECT_EQ(MutterIdleSource::Open(*connection_, ticks_), nullptr);  // no such service
    StartFakeMutter();                                                 // the object, but no GetIdletime
    EXPECT_EQ(MutterIdleSource::Open(*connection_, ticks_), nullptr);
    SetGetIdletime("ret = 'not a number'");
    EXPECT_EQ(MutterIdleSource::Open(*connection_, ticks_), nullptr);
    EXPECT_EQ(MutterIdleSource::Open(QDBusConnection(QStringLiteral("never-connected")), ticks_), nullptr);
}

TEST_F(MutterIdleSourceTest, AHungMutterNeverStallsTheTickAndItsOldAnswerExpires) {
    StartFakeMutter();
    ReportIdle(250'000);
    auto source = MutterIdleSource::Open(*connection_, ticks_);
    ASSERT_NE(source, nullptr);
    SetGetIdletime("import time\ntime.sleep(3)\nret = 999999");

    // Queries take the last answer and leave the hung call running; none of them waits.
    for (int i = 0; i < 8; ++i) {
        const auto start = Clock::now();
        ticks_.Value += 100;
        const std::uint32_t idle = IdleMilliseconds(*source, ticks_);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(MutterIdleSource::kCallTimeoutMs / 2));
        EXPECT_EQ(idle, 250'000u + 100u * static_cast<std::uint32_t>(i + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the hung call times out meanwhile
    }
    // No answer for longer than the freshness limit: the idle time is unknown, so 0.
    ticks_.Value += MutterIdleSource::kFreshnessMs;
    std::uint32_t tick = 0;
    EXPECT_FALSE(source->GetLastInputInfo(tick));
    EXPECT_EQ(IdleMilliseconds(*source, ticks_), 0u);

    // Opening against a hung Mutter waits no longer than the call timeout. Mutter is there, only
    // slow (a shell busy at login): the source opens and reads nothing until Mutter answers.
    const auto start = Clock::now();
    auto late = MutterIdleSource::Open(*connection_, ticks_);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3 * MutterIdleSource::kCallTimeoutMs));
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->GetLastInputInfo(tick));
    EXPECT_EQ(IdleMilliseconds(*late, ticks_), 0u);
}

TEST_F(MutterIdleSourceTest, AShellTooBusyToAnswerAtTheStartIsReadOnceItAnswers) {
    StartFakeMutter();
    const std::string once = ::testing::TempDir() + "norvaly-mutter-late-" + std::to_string(getpid());
    std::remove(once.c_str());
    // The first call is answered only after the open has stopped waiting; the others at once.
    SetGetIdletime("import os, time\nif not os.path.exists('" + once + "'):\n    open('" + once +
                   "', 'w').close()\n    time.sleep(1)\nret = 70000");
    auto source = MutterIdleSource::Open(*connection_, ticks_);
    ASSERT_NE(source, nullptr);
    std::uint32_t tick = 0;
    EXPECT_FALSE(source->GetLastInputInfo(tick)) << "nothing to read before Mutter has answered";
    EXPECT_TRUE(WaitForIdle(*source, 70'000));
    std::remove(once.c_str());
}

TEST_F(MutterIdleSourceTest, AMutterThatLeavesTheBusReadsZero) {
    StartFakeMutter();
    ReportIdle(400'000);
    auto source = MutterIdleSource::Open(*connection_, ticks_);
    ASSERT_NE(source, nullptr);
    mock_.reset();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::uint32_t idle = 1;
    while (idle != 0 && Clock::now() < deadline) {
        ticks_.Value += 100;
        idle = IdleMilliseconds(*source, ticks_);
        EXPECT_LE(idle, 400'000u + MutterIdleSource::kFreshnessMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(idle, 0u);
}

}  // namespace
}  // namespace norvaly::platform
