#include "app/DesktopNotes.h"

#include "platform/session/IdleSourceChooser.h"

namespace norvaly {

QString HotKeyNote(const platform::SessionEnvironment& session) {
    if (session.SessionType == "wayland" || session.HasWaylandDisplay) {
        return QStringLiteral("(Alt+S works here only in X11 windows: bind a desktop shortcut to norvaly --show)");
    }
    return QStringLiteral("(If you hide system tray icon, press alt+s to show main window) ");
}

QString NoTrayNote() {
    return QStringLiteral("No tray on this desktop: start Norvaly again, or use its menu in the applications list");
}

}  // namespace norvaly
