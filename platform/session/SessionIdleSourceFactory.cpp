/*
 * Opens the sources that tell when the session last had input, one method for each way of finding
 * out. The X screen saver comes from an opener handed in by the caller, Mutter is asked over the
 * session bus, and the other two differ only in the Wayland protocol they name. Each method opens
 * anew and keeps nothing.
 */
#include "platform/session/SessionIdleSourceFactory.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/session/MutterIdleSource.h"
#include "platform/session/WaylandIdleSource.h"

namespace norvaly::platform {

namespace {

bool SessionBusExists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    // The per-user bus of systemd, which libdbus finds without the variable.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir == nullptr || *runtimeDir == '\0') {
        return false;
    }
    struct stat info {};
    // Something other than a socket at this path does not count as a bus.
    return stat((std::string(runtimeDir) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

SessionIdleSourceFactory::SessionIdleSourceFactory(TickCounter& ticks, Opener openXScreenSaver)
    : ticks_(ticks), openXScreenSaver_(std::move(openXScreenSaver)) {}

std::unique_ptr<LastInputSource> SessionIdleSourceFactory::OpenXScreenSaver() {
    // Calling an empty std::function would throw, so a missing opener gives no source instead.
    return openXScreenSaver_ ? openXScreenSaver_() : nullptr;
}

std::unique_ptr<LastInputSource> SessionIdleSourceFactory::OpenMutterIdleMonitor() {
    // Checked first because sessionBus() makes the connection when it is first called.
    if (!SessionBusExists()) {
        return nullptr;
    }
    return MutterIdleSource::Open(QDBusConnection::sessionBus(), ticks_);
}

std::unique_ptr<LastInputSource> SessionIdleSourceFactory::OpenExtIdleNotify() {
    return WaylandIdleSource::Open(WaylandIdleProtocol::ExtIdleNotify, ticks_);
}

std::unique_ptr<LastInputSource> SessionIdleSourceFactory::OpenKdeIdle() {
    return WaylandIdleSource::Open(WaylandIdleProtocol::KdeIdle, ticks_);
}

}  // namespace norvaly::platform
