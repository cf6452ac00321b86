#pragma once
#include <string>
// Whether the session has a D-Bus to connect to, asked before the session bus is opened.

namespace norvaly::platform {

// DBUS_SESSION_BUS_ADDRESS is set, or systemd's per-user bus socket ($XDG_RUNTIME_DIR/bus) is there.
bool SessionBusExists();

// The address of that bus for a connection of one's own; empty where there is none.
std::string SessionBusAddress();

}  // namespace norvaly::platform
