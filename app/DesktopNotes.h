#pragma once
// The General page's notes on what this desktop offers the program: whether Alt+S reaches it
// everywhere, and whether there is a tray to dock in.
#include <QString>

namespace norvaly {

namespace platform {
struct SessionEnvironment;
}

// The line under the tray check box. On a Wayland session the X11 grab of Alt+S works only while
// an X11 window has the focus, so it says how to bind the desktop's own shortcut instead.
QString HotKeyNote(const platform::SessionEnvironment& session);

// Shown where no tray host is there to dock in.
QString NoTrayNote();

}  // namespace norvaly
