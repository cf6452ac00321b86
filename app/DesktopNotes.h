#pragma once
// The General page's notes on what this desktop offers the program: whether Alt+S reaches it
// everywhere, and whether there is a tray to dock in.
#include <QString>

namespace norvaly {

namespace platform {
struct SessionEnvironment;
}

// The line under the tray check box. On a Wayland session the X11 grab of Alt+S works only while
// an X11 window has the focus, so, unless the desktop gave the key through its portal
// (`desktopWide`), it says how to bind the desktop's own shortcut instead.
QString HotKeyNote(const platform::SessionEnvironment& session, bool desktopWide = false);

// Whether the session is a Wayland one, where the key needs the desktop's help.
bool IsWaylandSession(const platform::SessionEnvironment& session);

// Shown where no tray host is there to dock in.
QString NoTrayNote();

}  // namespace norvaly
