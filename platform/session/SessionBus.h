#pragma once
// Whether the session has a D-Bus to connect to, asked before the session bus is opened.

namespace norvaly::platform {

// DBUS_SESSION_BUS_ADDRESS is set, or systemd's per-user bus socket ($XDG_RUNTIME_DIR/bus) is there.
bool SessionBusExists();

}  // namespace norvaly::platform
