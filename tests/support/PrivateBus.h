#pragma once
// A bus of the test's own for fakes made with python3-dbusmock: a dbus-daemon on a socket in a
// temporary directory, so that no fake ever stands on the user's or the system's bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateDbusDaemon.h"

namespace norvaly::platform::test {

// The interpreter that runs the fakes (`-m dbusmock`).
inline constexpr char kPython[] = "/usr/bin/python3";

class PrivateBus {
  public:
    // Starts the daemon; Address() is "" when it did not start.
    PrivateBus();
    const std::string& Address() const { return address_; }

  private:
    PrivateDbusDaemon daemon_{PrivateDbusDaemon::Kind::Session};
    std::string address_;
};

// Whether `service` owns its name on the bus of `connection` within 10 s.
bool WaitForService(const QDBusConnection& connection, const QString& service);

// Runs this thread's event loop until `done` holds; false after 10 s.
bool SpinUntil(const std::function<bool()>& done);

// A suite on one private bus, skipped where it cannot be had, with a connection of its own to the
// bus in each test (connection_).
class PrivateBusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        skipReason_ = PrivateBusMissing();
        if (!skipReason_.empty()) {
            return;
        }
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus_->Address().empty()) << "the private bus did not start";
    }
    static void TearDownTestSuite() { bus_.reset(); }

    void SetUp() override {
        if (!skipReason_.empty()) {
            GTEST_SKIP() << skipReason_;
        }
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_->Address()), kConnectionName));
        ASSERT_TRUE(connection_->isConnected());
    }
    void TearDown() override {
        connection_.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
    }

    static const std::string& Address() { return bus_->Address(); }

    std::unique_ptr<QDBusConnection> connection_;

  private:
    static inline const QString kConnectionName = QStringLiteral("private-bus-test");
    static inline std::string skipReason_;
    static inline std::unique_ptr<PrivateBus> bus_;
};

}  // namespace norvaly::platform::test
