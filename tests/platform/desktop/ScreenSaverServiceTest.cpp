// The program's own org.freedesktop.ScreenSaver on a private bus: players' inhibitions held and
// named, ended by UnInhibit or by the player leaving the bus, and the name handed to a desktop's
// service that asks to replace it.
#include "platform/desktop/ScreenSaverService.h"
#include "platform/desktop/ScreenSaverCallsInhibitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateBus.h"

namespace norvaly::platform {
namespace {


const QString kName = QStringLiteral("org.freedesktop.ScreenSaver");

using test::SpinUntil;

// A player: a connection of its own to the bus.
class Client {
  public:
    explicit Client(const std::string& address, int n)
        : name_(QStringLiteral("player-%1").arg(n)),
          bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {}
    ~Client() { Leave(); }
    void Leave() {
        if (!left_) {
            left_ = true;
            bus_ = QDBusConnection(QStringLiteral("none"));  // the last reference: the socket closes
            QDBusConnection::disconnectFromBus(name_);
        }
    }

    // Calls the service (by its well-known name) and runs the loop until the reply comes.
    QDBusMessage Call(const QString& path, const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(kName, path, kName, method);
        call.setArguments(args);
        QDBusPendingCall pending = bus_.asyncCall(call, 5000);
        EXPECT_TRUE(SpinUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    uint Inhibit(const QString& path, const QString& application, const QString& reason) {
        const QDBusMessage reply = Call(path, QStringLiteral("Inhibit"), {application, reason});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toUInt();
    }
    QDBusConnection& Bus() { return bus_; }

  private:
    QString name_;
    QDBusConnection bus_;
    bool left_ = false;
};

class ScreenSaverServiceTest : public test::PrivateBusTest {
  protected:
    void Open() {
        service_ = std::make_unique<ScreenSaverService>(*connection_, 50);
        service_->SetOnChange([this] { ++changes_; });
        ASSERT_TRUE(SpinUntil([&] { return service_->OwnsName(); }));
    }
    IdleInhibition Hold() const { return service_->Current(0); }
    void TearDown() override {
        service_.reset();
        PrivateBusTest::TearDown();
    }

    std::unique_ptr<ScreenSaverService> service_;
    int changes_ = 0;
};

TEST_F(ScreenSaverServiceTest, HoldsWhileInhibitedOnEitherPathAndNamesTheApplications) {
    Open();
    Client vlc(Address(), 1);
    Client firefox(Address(), 2);
    EXPECT_FALSE(Hold().Inhibited);

    const uint first = vlc.Inhibit(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("vlc"),
                                   QStringLiteral("Playing some media."));
    const uint second = firefox.Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("firefox-esr"),
                                        QStringLiteral("audio-playing"));
    const uint third = vlc.Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("vlc"),
                                   QStringLiteral("Playing some media."));
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_TRUE(Hold().Inhibited);
    EXPECT_EQ(Hold().Holders,
              (std::vector<std::string>{"vlc (Playing some media.)", "firefox-esr (audio-playing)"}));
    EXPECT_EQ(changes_, 3);

    // Another caller's cookie is not its own to end.
    firefox.Call(QStringLiteral("/ScreenSaver"), QStringLiteral("UnInhibit"), {first});
    vlc.Call(QStringLiteral("/ScreenSaver"), QStringLiteral("UnInhibit"), {first});
    vlc.Call(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("UnInhibit"), {third});
    EXPECT_EQ(Hold().Holders, std::vector<std::string>{"firefox-esr (audio-playing)"});
    firefox.Call(QStringLiteral("/ScreenSaver"), QStringLiteral("UnInhibit"), {second});
    EXPECT_FALSE(Hold().Inhibited);
}

TEST_F(ScreenSaverServiceTest, APlayerThatLeavesTheBusHoldsNoMore) {
    Open();
    auto player = std::make_unique<Client>(Address(), 3);
    Client other(Address(), 4);
    player->Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("chromium"), QStringLiteral("Video Wake Lock"));
    player->Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("chromium"), QStringLiteral("Audio Wake Lock"));
    other.Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("mpv"), QString());
    player->Leave();  // killed: it never says UnInhibit
    ASSERT_TRUE(SpinUntil([&] { return Hold().Holders == std::vector<std::string>{"mpv"}; }));
    other.Leave();
    ASSERT_TRUE(SpinUntil([&] { return !Hold().Inhibited; }));
}

TEST_F(ScreenSaverServiceTest, TheNameGoesToADesktopServiceThatAsksToReplaceIt) {
    Open();
    Client desktop(Address(), 5);
    QDBusPendingCall request = desktop.Bus().interface()->asyncCall(
        QStringLiteral("RequestName"), kName, 0x2u /* replace existing */ | 0x4u /* do not queue */);
    ASSERT_TRUE(SpinUntil([&] { return request.isFinished(); }));
    EXPECT_EQ(request.reply().arguments().value(0).toUInt(), 1u) << "primary owner";
    ASSERT_TRUE(SpinUntil([&] { return !service_->OwnsName(); }));

    // One that only queues for it gets it at the service's next look at the queue.
    Client queued(Address(), 9);
    desktop.Leave();
    ASSERT_TRUE(SpinUntil([&] { return !connection_->interface()->isServiceRegistered(kName).value(); }));
    service_.reset();
    service_ = std::make_unique<ScreenSaverService>(*connection_, 50);
    ASSERT_TRUE(SpinUntil([&] { return service_->OwnsName(); }));
    QDBusPendingCall queue = queued.Bus().interface()->asyncCall(QStringLiteral("RequestName"), kName, 0u);
    ASSERT_TRUE(SpinUntil([&] { return queue.isFinished(); }));
    EXPECT_EQ(queue.reply().arguments().value(0).toUInt(), 2u) << "in the queue";
    ASSERT_TRUE(SpinUntil([&] {
        return connection_->interface()->serviceOwner(kName).value() == queued.Bus().baseService();
    }));
    EXPECT_FALSE(service_->OwnsName());

    // Started while a desktop serves the name: it leaves it there.
    service_.reset();
    service_ = std::make_unique<ScreenSaverService>(*connection_);
    ASSERT_TRUE(SpinUntil([&] { return service_->NameAnswered(); }));
    EXPECT_FALSE(service_->OwnsName());
}

// Another program's service (here one of ours on the test's connection, standing for
// xscreensaver-systemd) has the name: the watch follows the calls players make to it.
TEST_F(ScreenSaverServiceTest, TheCallsToAServiceThatCannotBeAskedAreFollowed) {
    Open();
    ScreenSaverCallsInhibitor watch(Address(), "", std::chrono::milliseconds(50));
    int changes = 0;
    watch.SetOnChange([&] { ++changes; });
    ASSERT_TRUE(SpinUntil([&] { return watch.Watching(); }));
    const auto holders = [&] { return watch.Current(0).Holders; };

    Client vlc(Address(), 6);
    auto chromium = std::make_unique<Client>(Address(), 7);
    const uint cookie = vlc.Inhibit(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("vlc"),
                                    QStringLiteral("Playing some media."));
    chromium->Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("chromium"), QString());
    ASSERT_TRUE(SpinUntil([&] { return holders().size() == 2; }));
    EXPECT_EQ(holders(), (std::vector<std::string>{"vlc (Playing some media.)", "chromium"}));
    EXPECT_GT(changes, 0);

    // Another caller cannot end it; its own UnInhibit does, and a caller that leaves ends its own.
    chromium->Call(QStringLiteral("/ScreenSaver"), QStringLiteral("UnInhibit"), {cookie});
    vlc.Call(QStringLiteral("/ScreenSaver"), QStringLiteral("UnInhibit"), {cookie});
    ASSERT_TRUE(SpinUntil([&] { return holders() == std::vector<std::string>{"chromium"}; }));
    chromium->Leave();
    ASSERT_TRUE(SpinUntil([&] { return !watch.Current(0).Inhibited; }));

    // The service goes: what it held goes with it.
    vlc.Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("vlc"), QString());
    ASSERT_TRUE(SpinUntil([&] { return watch.Current(0).Inhibited; }));
    service_.reset();
    ASSERT_TRUE(SpinUntil([&] { return !watch.Current(0).Inhibited && !watch.Watching(); }));
}

TEST_F(ScreenSaverServiceTest, TheProgramsOwnServiceIsNotWatched) {
    Open();
    ScreenSaverCallsInhibitor watch(Address(), connection_->baseService().toStdString(), std::chrono::milliseconds(50));
    Client vlc(Address(), 8);
    vlc.Inhibit(QStringLiteral("/ScreenSaver"), QStringLiteral("vlc"), QString());
    EXPECT_TRUE(service_->Current(0).Inhibited);
    ASSERT_TRUE(SpinUntil([&] { return watch.OwnerLooks() >= 1; })) << "it looked at the owner";
    EXPECT_FALSE(watch.Watching());
    EXPECT_FALSE(watch.Current(0).Inhibited);
}

// The bus announces no service that queues for a name: while our service has it, the call watch
// sees the request, and the name goes to the desktop's service at once, with no look every few
// seconds. Once the name is gone the looks are back, for the next time.
TEST_F(ScreenSaverServiceTest, ADesktopServiceThatQueuesGetsTheNameWithoutAPoll) {
    service_ = std::make_unique<ScreenSaverService>(*connection_, 600'000);
    ASSERT_TRUE(SpinUntil([&] { return service_->OwnsName(); }));
    std::vector<bool> news;
    ScreenSaverCallsInhibitor watch(Address(), connection_->baseService().toStdString(), std::chrono::milliseconds(50),
                                    [&](bool requestsWatched) {
                                        news.push_back(requestsWatched);
                                        service_->QueueNews(requestsWatched);
                                    });
    ASSERT_TRUE(SpinUntil([&] { return !news.empty() && news.back(); })) << "the requests are watched";
    EXPECT_FALSE(watch.Watching()) << "our own service's calls are not followed";

    Client desktop(Address(), 11);
    QDBusPendingCall queue = desktop.Bus().interface()->asyncCall(QStringLiteral("RequestName"), kName, 0u);
    ASSERT_TRUE(SpinUntil([&] { return queue.isFinished(); }));
    EXPECT_EQ(queue.reply().arguments().value(0).toUInt(), 2u) << "in the queue";
    ASSERT_TRUE(SpinUntil([&] {
        return connection_->interface()->serviceOwner(kName).value() == desktop.Bus().baseService();
    }));
    EXPECT_FALSE(service_->OwnsName());
    ASSERT_TRUE(SpinUntil([&] { return !news.back(); })) << "no longer ours: nothing to watch for";
}

}  // namespace
}  // namespace norvaly::platform
