/*
 * Picks the translated hint texts from the session's environment and from whether the key already
 * works desktop-wide.
 */
#include "app/DesktopNotes.h"

#include <QCoreApplication>

#include "platform/idle/IdleSourceChooser.h"

namespace norvaly {

bool IsWaylandSession(const platform::SessionEnvironment& session) {
    // Either sign is enough, so a session of another or empty type still counts when it has a
    // Wayland display.
    return session.SessionType == "wayland" || session.HasWaylandDisplay;
}

QString HotKeyNote(const platform::SessionEnvironment& session, bool desktopWide) {
    if (IsWaylandSession(session) && !desktopWide) {
        // Free functions have no tr(), so the translation context is named explicitly.
        return QCoreApplication::translate(
            "norvaly::SettingsWindow", "(Alt+S works here only in X11 windows: bind a desktop shortcut to norvaly --show)");
    }
    return QCoreApplication::translate("norvaly::SettingsWindow",
                                       "(If you hide system tray icon, press alt+s to show main window) ");
}

QString NoTrayNote() {
    return QCoreApplication::translate(
        "norvaly::SettingsWindow", "No tray on this desktop: start Norvaly again, or use its menu in the applications list");
}

}  // namespace norvaly
