/*
 * Binds the four openers that ChooseIdleSource may call to real sources: the X11 one comes from
 * the caller's function, the Mutter one from the session bus and the other two from
 * WaylandIdleSource. The three opened here share ticks_, and a null result sends the chooser on to
 * its next candidate.
 */
#include "platform/desktop/SessionIdleSourceFactory.h"

#include <QDBusConnection>
#include <utility>

#include "platform/desktop/MutterIdleSource.h"
#include "platform/desktop/SessionBus.h"
#include "platform/wayland/WaylandIdleSource.h"

namespace norvaly::platform {

SessionIdleSourceFactory::SessionIdleSourceFactory(TickCounter& ticks, Opener openXScreenSaver)
    : ticks_(ticks), openXScreenSaver_(std::move(openXScreenSaver)) {}

std::unique_ptr<LastInputSource> SessionIdleSourceFactory::OpenXScreenSaver() {
    // Calling an empty std::function would throw, so a missing opener becomes null.
    return openXScreenSaver_ ? openXScreenSaver_() : nullptr;
}

std::unique_ptr<LastInputSource> SessionIdleSourceFactory::OpenMutterIdleMonitor() {
    // Must come first, because sessionBus() itself makes the connection.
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
