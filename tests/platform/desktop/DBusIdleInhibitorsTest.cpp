// The hold-off peers against fakes (python3-dbusmock) on a private bus that the test starts:
// logind's template with a BlockInhibited property, a GNOME session manager and a
// power-management service made from plain mocks. Replies come through the Qt event loop; logind
// is asked by a worker thread and its news is posted to the loop.
#include "platform/desktop/DBusIdleInhibitors.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <type_traits>

#include "platform/core/Tick.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"

namespace norvaly::platform {
namespace {

using test::ChildProcess;
using test::kPython;
using test::SpinUntil;
using Clock = std::chrono::steady_clock;

const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kGnome = QStringLiteral("org.gnome.SessionManager");
const QString kGnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString kPm = QStringLiteral("org.freedesktop.PowerManagement");
const QString kPmPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kPmIface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");

// Polls far apart: what these tests see comes from change signals, unless they say otherwise.
constexpr int kNoPoll = 600'000;
constexpr int kQuickPoll = 100;
// logind is polled only; apart enough that an answer stays valid on a loaded machine.
constexpr int kLogindPoll = 300;

class DBusIdleInhibitorsTest : public test::PrivateBusTest {
  protected:
    void TearDown() override {
        inhibitor_.reset();
        if (mock_) {
            kill(mock_->Pid(), SIGCONT);
        }
        mock_.reset();
        PrivateBusTest::TearDown();
    }

    // A mock service; `args` after the python module (a template, or NAME PATH IFACE).
    void StartMock(const std::vector<std::string>& args, const QString& name) {
        std::vector<std::string> argv = {kPython, "-m", "dbusmock"};
        argv.insert(argv.end(), args.begin(), args.end());
        mock_ = ChildProcess::Start(
            argv, {"DBUS_SESSION_BUS_ADDRESS=" + Address(), "DBUS_SYSTEM_BUS_ADDRESS=" + Address()},
            ChildProcess::Output::Discard);
        ASSERT_TRUE(test::WaitForService(*connection_, name)) << "the mock did not appear on the bus";
    }
    void StartLogind() { StartMock({"--system", "--template", "logind"}, kLogin1); }
    void StartGnome() {
        StartMock({"--session", kGnome.toStdString(), kGnomePath.toStdString(), kGnome.toStdString()},
                  kGnome);
    }
    void StartPowerManagement() {
        StartMock({"--session", kPm.toStdString(), kPmPath.toStdString(), kPmIface.toStdString()}, kPm);
    }

    QDBusMessage Ask(const QString& service, const QString& path, const QString& interface,
                     const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(args);
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    void AddMethod(const QString& service, const QString& path, const QString& interface, const QString& name,
                   const QString& in, const QString& out, const QString& code) {
        Ask(service, path, kMock, QStringLiteral("AddMethod"), {interface, name, in, out, code});
    }
    void EmitSignal(const QString& service, const QString& path, const QString& interface,
                    const QString& name, const QString& signature, const QVariantList& args) {
        Ask(service, path, kMock, QStringLiteral("EmitSignal"), {interface, name, signature, args});
    }
    // The first time the property is added to the mock; every time it is then announced with
    // PropertiesChanged, as logind does.
    void SetBlockInhibited(const QString& locks, bool first = false) {
        if (first) {
            Ask(kLogin1, kLogin1Path, kMock, QStringLiteral("AddProperty"),
                {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("BlockInhibited"),
                 QVariant::fromValue(QDBusVariant(locks))});
        }
        QVariantMap changed;
        changed.insert(QStringLiteral("BlockInhibited"), locks);
        Ask(kLogin1, kLogin1Path, kMock, QStringLiteral("UpdateProperties"),
            {QStringLiteral("org.freedesktop.login1.Manager"), changed});
    }

    template <class Inhibitor>
    Inhibitor& Watch(int pollMs) {
        std::unique_ptr<Inhibitor> inhibitor;
        if constexpr (std::is_same_v<Inhibitor, Login1IdleInhibitor>) {
            inhibitor = std::make_unique<Inhibitor>(ticks_, Address(), pollMs);
        } else {
            inhibitor = std::make_unique<Inhibitor>(*connection_, ticks_, pollMs);
        }
        inhibitor->SetOnChange([this] { ++changes_; });
        Inhibitor& ref = *inhibitor;
        inhibitor_ = std::move(inhibitor);
        return ref;
    }

    static void SpinFor(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        SpinUntil([until] { return Clock::now() > until; });
    }
    bool Held() { return inhibitor_->Current(ticks_.Now()).Inhibited; }
    std::vector<std::string> Holders() { return inhibitor_->Current(ticks_.Now()).Holders; }
    // How often the mock's own method `method` was called.
    int Calls(const QString& service, const QString& path, const QString& method) {
        const QDBusMessage reply = Ask(service, path, kMock, QStringLiteral("GetCalls"), {});
        int n = 0;
        const auto arg = qvariant_cast<QDBusArgument>(reply.arguments().at(0));
        arg.beginArray();
        while (!arg.atEnd()) {
            quint64 stamp = 0;
            QString name;
            arg.beginStructure();
            arg >> stamp >> name;
            QDBusVariant ignored;
            QVariantList args;
            arg.beginArray();
            while (!arg.atEnd()) {
                arg >> ignored;
            }
            arg.endArray();
            arg.endStructure();
            n += name == method ? 1 : 0;
        }
        arg.endArray();
        return n;
    }

    std::unique_ptr<ChildProcess> mock_;
    // The program's clock, moved on by the test at will; it wraps soon after the start. It runs
    // with the real one, as logind's worker times its answers by that.
    struct ShiftedTicks final : TickCounter {
        std::uint32_t Now() override { return MonotonicTicks() + Shift; }
        std::uint32_t Shift = 0xFFFFF000u - MonotonicTicks();
    } ticks_;
    std::unique_ptr<IdleInhibitor> inhibitor_;
    int changes_ = 0;
};

TEST_F(DBusIdleInhibitorsTest, LogindHoldsWhileAnIdleLockBlocksAndNamesItsHolders) {
    StartLogind();
    SetBlockInhibited(QStringLiteral("sleep"), true);
    Watch<Login1IdleInhibitor>(kLogindPoll);
    // A sleep lock is not an idle lock.
    SpinFor(2 * kLogindPoll);
    EXPECT_FALSE(Held());

    // A player takes an idle lock and the next poll finds it; a delay lock and a sleep lock are
    // not named.
    QList<QDBusUnixFileDescriptor> locks;
    for (const auto& [what, who, why, mode] :
         {std::tuple{"idle", "Film player", "playing a film", "block"},
          std::tuple{"sleep:idle", "Presenter", "slides\nshowing", "block"},
          std::tuple{"idle", "Lazy", "delaying", "delay"},
          std::tuple{"sleep", "Backup", "copying", "block"}}) {
        const QDBusMessage reply = Ask(kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("Inhibit"),
                                       {QString::fromLatin1(what), QString::fromLatin1(who),
                                        QString::fromLatin1(why), QString::fromLatin1(mode)});
        locks.push_back(qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0)));
    }
    SetBlockInhibited(QStringLiteral("sleep:idle"));
    // The worker's news reaches the loop soon after its answer can be read.
    ASSERT_TRUE(SpinUntil([&] { return Held() && changes_ > 0; }));
    EXPECT_EQ(Holders(),
              (std::vector<std::string>{"Film player (playing a film)", "Presenter (slides showing)"}));
    SpinFor(2 * kLogindPoll);
    EXPECT_EQ(changes_, 1) << "polls that find the same answer announce nothing";

    SetBlockInhibited(QStringLiteral("sleep"));
    ASSERT_TRUE(SpinUntil([&] { return !Held() && changes_ > 1; }));
    EXPECT_EQ(changes_, 2);
}

// Another login session, as the template's AddSession makes it and then as the row sets it.
struct SessionCase {
    const char* Name;
    bool IdleHint;
    int IdleSinceAgoS;  // 0: logind gives no time
    const char* Tty;
    const char* Service;
    const char* Class;
    const char* State;
    // Whose it is: another's, ours by XDG_SESSION_ID, or ours as our user's graphical session (for a
    // program started outside any session, whose pid logind knows no session of).
    enum class Owner { Other, OursById, OursByUserDisplay } Own;
    const char* Line;    // the hold-off line; nullptr: it does not hold
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.Name;
}

class SessionHoldOff : public DBusIdleInhibitorsTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionHoldOff, AnotherSessionWithInputWithinThePeriodHolds) {
    const SessionCase& c = GetParam();
    StartLogind();
    const uint uid = c.Own == SessionCase::Owner::OursByUserDisplay ? getuid() : 1001u;
    const QDBusMessage added = Ask(kLogin1, kLogin1Path, kMock, QStringLiteral("AddSession"),
                                   {QStringLiteral("3"), QStringLiteral("seat0"), uid, QStringLiteral("bob"), true});
    ASSERT_EQ(added.arguments().size(), 1);
    const QString path = added.arguments().at(0).toString();
    const auto sinceUs = std::chrono::duration_cast<std::chrono::microseconds>(
        (Clock::now() - std::chrono::seconds(c.IdleSinceAgoS)).time_since_epoch());
    QVariantMap properties;
    properties.insert(QStringLiteral("IdleHint"), c.IdleHint);
    properties.insert(QStringLiteral("IdleSinceHintMonotonic"),
                      QVariant::fromValue<qulonglong>(c.IdleSinceAgoS != 0 ? sinceUs.count() : 0));
    properties.insert(QStringLiteral("TTY"), QString::fromLatin1(c.Tty));
    properties.insert(QStringLiteral("Service"), QString::fromLatin1(c.Service));
    properties.insert(QStringLiteral("Class"), QString::fromLatin1(c.Class));
    properties.insert(QStringLiteral("State"), QString::fromLatin1(c.State));
    Ask(kLogin1, path, kMock, QStringLiteral("UpdateProperties"), {QStringLiteral("org.freedesktop.login1.Session"), properties});

    if (c.Own == SessionCase::Owner::OursByUserDisplay) {
        QDBusArgument display;
        display.beginStructure();
        display << QStringLiteral("3") << QDBusObjectPath(path);
        display.endStructure();
        // The template's GetUser adds a number to a string; one that works, as logind's does.
        AddMethod(kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetUser"),
                  QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("ret = '/org/freedesktop/login1/user/%d' % args[0]"));
        // Set, not the mock's UpdateProperties, which cannot signal a structure.
        Ask(kLogin1, QStringLiteral("/org/freedesktop/login1/user/%1").arg(uid),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
            {QStringLiteral("org.freedesktop.login1.User"), QStringLiteral("Display"),
             QVariant::fromValue(QDBusVariant(QVariant::fromValue(display)))});
    }
    const char* own = c.Own == SessionCase::Owner::OursById ? "3" : c.Own == SessionCase::Owner::Other ? "c1" : "";
    auto inhibitor = std::make_unique<Login1IdleInhibitor>(ticks_, Address(), kLogindPoll, std::string(own));
    inhibitor->SetPeriod(std::chrono::minutes(1));
    inhibitor->SetOnChange([this] { ++changes_; });
    inhibitor_ = std::move(inhibitor);
    if (c.Line != nullptr) {
        ASSERT_TRUE(SpinUntil([&] { return Held() && changes_ > 0; })) << "held, and said so";
        EXPECT_EQ(Holders(), std::vector<std::string>{c.Line});
        // The session goes idle long ago: the hold ends.
        properties.clear();
        properties.insert(QStringLiteral("IdleHint"), true);
        properties.insert(QStringLiteral("IdleSinceHintMonotonic"),
                          QVariant::fromValue<qulonglong>(std::chrono::duration_cast<std::chrono::microseconds>(
                              (Clock::now() - std::chrono::minutes(5)).time_since_epoch()).count()));
        Ask(kLogin1, path, kMock, QStringLiteral("UpdateProperties"),
            {QStringLiteral("org.freedesktop.login1.Session"), properties});
        EXPECT_TRUE(SpinUntil([&] { return !Held(); }));
    } else {
        // Several polls: it never holds.
        const auto until = Clock::now() + std::chrono::milliseconds(4 * kLogindPoll);
        while (Clock::now() < until) {
            SpinFor(50);
            EXPECT_FALSE(Held());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionHoldOff,
    ::testing::Values(
        SessionCase{"SshNotIdle", false, 0, "pts/2", "sshd", "user", "active", SessionCase::Owner::Other,
                    "session 3 of bob on pts/2 (ssh) is in use"},
        SessionCase{"IdleHintButRecentInput", true, 10, "tty3", "login", "user", "online", SessionCase::Owner::Other,
                    "session 3 of bob on tty3 (login) is in use"},
        SessionCase{"IdleLongerThanThePeriod", true, 120, "tty3", "login", "user", "online",
                    SessionCase::Owner::Other, nullptr},
        SessionCase{"OurOwnSession", false, 0, "", "gdm-password", "user", "active", SessionCase::Owner::OursById,
                    nullptr},
        // Started by the user's service manager: logind has no session for our pid, and our user's
        // graphical session stands for ours.
        SessionCase{"OurUsersGraphicalSession", false, 0, "", "gdm-password", "user", "active",
                    SessionCase::Owner::OursByUserDisplay, nullptr},
        SessionCase{"LoginScreen", false, 0, "", "gdm-launch-environment", "greeter", "online",
                    SessionCase::Owner::Other, nullptr},
        SessionCase{"LoggedOutLingering", false, 0, "pts/4", "sshd", "user", "closing", SessionCase::Owner::Other,
                    nullptr}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.Name); });

TEST_F(DBusIdleInhibitorsTest, AStalledPeerHoldsUntilItsAnswerExpires) {
    StartLogind();
    SetBlockInhibited(QStringLiteral("idle"), true);
    auto& logind = Watch<Login1IdleInhibitor>(1000);
    ASSERT_TRUE(SpinUntil([&] { return Held(); }));
    EXPECT_EQ(Holders(), std::vector<std::string>{});  // nobody listed

    // The peer stops answering: its last answer counts for two poll intervals on the program's
    // clock, then no more; the queries meanwhile wait for nothing.
    ASSERT_EQ(kill(mock_->Pid(), SIGSTOP), 0);
    EXPECT_TRUE(Held());
    ticks_.Shift += logind.ValidForMs() + 1;
    EXPECT_FALSE(Held());
    // Longer than a call's limit: the calls under way fail meanwhile.
    SpinFor(static_cast<int>(dbus::Login1IdleWatch::kCallLimit.count()) + 500);
    EXPECT_FALSE(Held()) << "no answer came from a stopped peer";
}

TEST_F(DBusIdleInhibitorsTest, APeerThatLeavesTheBusHoldsNoMoreAtOnceAndIsAskedWhenItComesBack) {
    StartLogind();
    SetBlockInhibited(QStringLiteral("idle"), true);
    Watch<Login1IdleInhibitor>(kLogindPoll);
    ASSERT_TRUE(SpinUntil([&] { return Held() && changes_ == 1; }));

    // Gone: not held, whatever the age of its answer.
    mock_.reset();
    ASSERT_TRUE(SpinUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(Held());

    // Back on the bus: found by the next poll.
    StartLogind();
    SetBlockInhibited(QStringLiteral("idle"), true);
    ASSERT_TRUE(SpinUntil([&] { return Held(); }));
}

TEST_F(DBusIdleInhibitorsTest, AMissingServiceOrPropertyIsNotHeld) {
    Watch<Login1IdleInhibitor>(kQuickPoll);
    SpinFor(300);
    EXPECT_FALSE(Held());
    EXPECT_EQ(changes_, 0);
    // A logind without the property (the plain template) is not held either.
    StartLogind();
    SpinFor(300);
    EXPECT_FALSE(Held());
    EXPECT_EQ(changes_, 0);
}

TEST_F(DBusIdleInhibitorsTest, GnomeHoldsOnTheIdleFlagAndNamesTheApplicationsThatSetIt) {
    StartGnome();
    AddMethod(kGnome, kGnomePath, kGnome, QStringLiteral("IsInhibited"), QStringLiteral("u"),
              QStringLiteral("b"), QStringLiteral("ret = False"));
    AddMethod(kGnome, kGnomePath, kGnome, QStringLiteral("GetInhibitors"), QString(), QStringLiteral("ao"),
              QStringLiteral(
                  "ret = ['/org/gnome/SessionManager/Inhibitor1', '/org/gnome/SessionManager/Inhibitor2']"));
    for (const auto& [path, app, flags] :
         {std::tuple{"/org/gnome/SessionManager/Inhibitor1", "org.gnome.Totem", 8 | 4},
          std::tuple{"/org/gnome/SessionManager/Inhibitor2", "org.gnome.Nautilus", 4}}) {
        Ask(kGnome, kGnomePath, kMock, QStringLiteral("AddObject"),
            {QString::fromLatin1(path), QStringLiteral("org.gnome.SessionManager.Inhibitor"), QVariantMap(),
             QVariant::fromValue(QList<QVariant>{})});
        AddMethod(kGnome, QString::fromLatin1(path), QStringLiteral("org.gnome.SessionManager.Inhibitor"),
                  QStringLiteral("GetAppId"), QString(), QStringLiteral("s"),
                  QStringLiteral("ret = '%1'").arg(QString::fromLatin1(app)));
        AddMethod(kGnome, QString::fromLatin1(path), QStringLiteral("org.gnome.SessionManager.Inhibitor"),
                  QStringLiteral("GetFlags"), QString(), QStringLiteral("u"),
                  QStringLiteral("ret = %1").arg(flags));
    }
    Watch<GnomeSessionIdleInhibitor>(kNoPoll);
    ASSERT_TRUE(SpinUntil([&] { return Calls(kGnome, kGnomePath, QStringLiteral("IsInhibited")) > 0; }));
    EXPECT_FALSE(Held());

    // Only the idle flag (8) is asked for.
    AddMethod(kGnome, kGnomePath, kGnome, QStringLiteral("IsInhibited"), QStringLiteral("u"),
              QStringLiteral("b"), QStringLiteral("ret = args[0] == 8"));
    EmitSignal(
        kGnome, kGnomePath, kGnome, QStringLiteral("InhibitorAdded"), QStringLiteral("o"),
        {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/gnome/SessionManager/Inhibitor1")))});
    ASSERT_TRUE(SpinUntil([&] { return Held(); }));
    EXPECT_EQ(Holders(), std::vector<std::string>{"org.gnome.Totem"});

    AddMethod(kGnome, kGnomePath, kGnome, QStringLiteral("IsInhibited"), QStringLiteral("u"),
              QStringLiteral("b"), QStringLiteral("ret = False"));
    EmitSignal(
        kGnome, kGnomePath, kGnome, QStringLiteral("InhibitorRemoved"), QStringLiteral("o"),
        {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/gnome/SessionManager/Inhibitor1")))});
    ASSERT_TRUE(SpinUntil([&] { return !Held(); }));
}

TEST_F(DBusIdleInhibitorsTest, PowerManagementHoldsWhileItHasAnInhibitionByPollOrBySignal) {
    StartPowerManagement();
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibit"), QString(), QStringLiteral("b"),
              QStringLiteral("ret = True"));
    Watch<PowerManagementIdleInhibitor>(kQuickPoll);
    ASSERT_TRUE(SpinUntil([&] { return Held(); }));
    EXPECT_EQ(Holders(), std::vector<std::string>{}) << "KDE's service names nobody";
    // Xfce's names its holders.
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("GetInhibitors"), QString(), QStringLiteral("as"),
              QStringLiteral("ret = ['vlc', 'firefox-esr', 'vlc', '/usr/lib/chromium/chromium\\n']"));
    ASSERT_TRUE(SpinUntil([&] { return !Holders().empty(); }));
    EXPECT_EQ(Holders(), (std::vector<std::string>{"vlc", "firefox-esr", "/usr/lib/chromium/chromium"}));
    // No signal: the poll finds the change.
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibit"), QString(), QStringLiteral("b"),
              QStringLiteral("ret = False"));
    ASSERT_TRUE(SpinUntil([&] { return !Held(); }));

    // With the signal, no poll is needed.
    Watch<PowerManagementIdleInhibitor>(kNoPoll);
    ASSERT_TRUE(SpinUntil([&] { return Calls(kPm, kPmPath, QStringLiteral("HasInhibit")) >= 3; }));
    const int changes = changes_;
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibit"), QString(), QStringLiteral("b"),
              QStringLiteral("ret = True"));
    EmitSignal(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibitChanged"), QStringLiteral("b"), {true});
    ASSERT_TRUE(SpinUntil([&] { return Held(); }));
    EXPECT_EQ(changes_, changes + 1);
}

// A change nobody signals (a peer with no signal for it) is found when the countdown could start.
TEST_F(DBusIdleInhibitorsTest, AnUnsignalledChangeIsFoundWhenTheCountdownCouldStart) {
    StartPowerManagement();
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibit"), QString(), QStringLiteral("b"),
              QStringLiteral("ret = False"));
    auto& inhibitor = Watch<PowerManagementIdleInhibitor>(kQuickPoll);
    ASSERT_TRUE(SpinUntil([&] { return Calls(kPm, kPmPath, QStringLiteral("HasInhibit")) >= 1; }));
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibit"), QString(), QStringLiteral("b"),
              QStringLiteral("ret = True"));
    SpinFor(5 * kQuickPoll);
    EXPECT_FALSE(Held()) << "a free answer is not polled";
    EXPECT_EQ(Calls(kPm, kPmPath, QStringLiteral("HasInhibit")), 1);

    inhibitor.Freshen();
    ASSERT_TRUE(SpinUntil([&] { return Held(); }));
    // Held: polled again, so the end is found without a signal.
    AddMethod(kPm, kPmPath, kPmIface, QStringLiteral("HasInhibit"), QString(), QStringLiteral("b"),
              QStringLiteral("ret = False"));
    ASSERT_TRUE(SpinUntil([&] { return !Held(); }));
}

}  // namespace
}  // namespace norvaly::platform
