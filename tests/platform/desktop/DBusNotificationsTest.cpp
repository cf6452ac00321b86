// Notifications over a private bus: what a Notify comes back with when there is a server, when
// there is none, and when the server fails.
#include "platform/desktop/DBusNotifications.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"

namespace norvaly::platform {
namespace {

using test::ChildProcess;

// Runs the notification client against a private session bus on which a python-dbusmock process
// may own the notification name. A test picks the server's behaviour by handing Python code to the
// mock, sends one Notify and checks the answer's id and its no-server flag. With no mock started,
// the same call covers the empty bus.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

class DBusNotificationsTest : public test::PrivateBusTest {
  protected:
    void TearDown() override {
        // Both go before the base fixture is torn down, since they were made from its connection
        // and address.
        notifications_.reset();
        mock_.reset();
        PrivateBusTest::TearDown();
    }

    // A server whose Notify runs `code` (python-dbusmock's method body).
    void StartServer(const std::string& code) {
        mock_ = ChildProcess::Start({test::kPython, "-m", "dbusmock", "--session", kName.toStdString(),
                                     kPath.toStdString(), kName.toStdString()},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + Address()}, ChildProcess::Output::Discard);
        // The mock is a separate process, so AddMethod could otherwise reach the bus before anyone
        // owns the name. A failed ASSERT here leaves only this helper; the test body goes on.
        ASSERT_TRUE(test::WaitForService(*connection_, kName)) << "the mock did not appear on the bus";
        QDBusMessage add = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                          QStringLiteral("AddMethod"));
        // Eight arguments go in (s, u, s, s, s, as, a{sv}, i) and one uint32, the notification id,
        // comes out.
        add.setArguments({kName, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"), QStringLiteral("u"),
                          QString::fromStdString(code)});
        const QDBusMessage reply = connection_->call(add, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    NotifyAnswer Notify() {
        // Made once and kept, so a test that starts the server between two calls asks the same
        // client both times.
        if (!notifications_) {
            notifications_ = std::make_unique<DBusNotifications>(*connection_, QStringLiteral("Norvaly"),
                                                                 QStringLiteral("norvaly"), QStringLiteral("norvaly"));
        }
        std::optional<NotifyAnswer> answer;
        notifications_->Notify(0, NotificationText{QStringLiteral("Norvaly"), QStringLiteral("60")},
                               [&](NotifyAnswer a) { answer = a; });
        // The answer arrives through the callback, so the event loop has to run until it is set.
        // On a timeout the caller gets a default answer.
        EXPECT_TRUE(test::SpinUntil([&] { return answer.has_value(); })) << "no answer within 10 s";
        return answer.value_or(NotifyAnswer{});
    }

    std::unique_ptr<ChildProcess> mock_;
    std::unique_ptr<DBusNotifications> notifications_;
};

TEST_F(DBusNotificationsTest, AServerGivesItsId) {
    StartServer("ret = 42");
    const NotifyAnswer answer = Notify();
    EXPECT_EQ(answer.Id, std::optional<std::uint32_t>(42));
    EXPECT_FALSE(answer.NoServer);
}

TEST_F(DBusNotificationsTest, NoServerIsToldApartFromAFailingOne) {
    const NotifyAnswer none = Notify();
    EXPECT_FALSE(none.Id);
    EXPECT_TRUE(none.NoServer);

    // The server is on the bus but replies with a D-Bus error: still no id, yet not the no-server
    // case.
    StartServer("raise dbus.exceptions.DBusException('busy', name='org.example.Failed')");
    const NotifyAnswer failed = Notify();
    EXPECT_FALSE(failed.Id);
    EXPECT_FALSE(failed.NoServer);
}

}  // namespace
}  // namespace norvaly::platform
