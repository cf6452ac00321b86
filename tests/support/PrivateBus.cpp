/*
 * Starts the test bus and offers two waits of up to 10 s: WaitForService blocks its thread between
 * polls, while SpinUntil keeps delivering Qt events to it.
 */
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <chrono>
#include <thread>

namespace norvaly::platform::test {

PrivateBus::PrivateBus() {
    if (daemon_.Start()) {
        address_ = daemon_.Address();
    }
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

bool SpinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The 10 ms only caps how long pending events are handled; with none pending this returns
        // at once, so the sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace norvaly::platform::test
