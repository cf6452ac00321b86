#pragma once
// A bus of the test's own for fakes made with python3-dbusmock: a dbus-daemon on a socket in a
// temporary directory, so that no fake ever stands on the user's or the system's bus.
#include <QDBusConnection>
#include <QString>
#include <memory>
#include <string>

#include "tests/platform/session/ChildProcess.h"

namespace norvaly::platform::test {

// The interpreter that runs the fakes (`-m dbusmock`).
inline constexpr char kPython[] = "/usr/bin/python3";

// Why a private bus with fakes cannot be had here (no dbus-daemon, no python3-dbusmock), or "".
std::string PrivateBusMissing();

class PrivateBus {
  public:
    // Starts the daemon; Address() is "" when it did not start.
    PrivateBus();
    const std::string& Address() const { return address_; }

  private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// Whether `service` owns its name on the bus of `connection` within 10 s.
bool WaitForService(const QDBusConnection& connection, const QString& service);

}  // namespace norvaly::platform::test
