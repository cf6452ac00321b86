#include "tests/support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <chrono>
#include <fstream>
#include <thread>

namespace norvaly::platform::test {

std::string PrivateBusMissing() {
    if (!HaveProgram("dbus-daemon")) {
        return "dbus-daemon is not installed";
    }
    if (ChildProcess::Start({kPython, "-c", "import dbusmock"})->Wait(10'000) != 0) {
        return "python3-dbusmock is not installed";
    }
    return {};
}

PrivateBus::PrivateBus() {
    const std::string config = dir_.File("bus.conf");
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.Path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    daemon_ = ChildProcess::Start(
        {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address"}, {},
        ChildProcess::Output::Capture);
    address_ = daemon_->ReadLine(5000);
}

bool WaitForService(const QDBusConnection& connection, const QString& service) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connection.interface()->isServiceRegistered(service).value()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace norvaly::platform::test
