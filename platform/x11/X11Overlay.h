#pragma once
// The X11 side of a window that must be seen above everything and take nothing: the running
// window manager's name, the hints of an overlay window, and where the user's active window is.
// Each does nothing (or answers nothing) without an X11 display (offscreen, native Wayland).
#include <QRect>
#include <optional>
#include <string>

#include "platform/x11/OverlayKind.h"

class QWidget;

namespace norvaly::platform {

// _NET_WM_NAME of the window manager's check window; empty when there is none.
std::string X11WindowManagerName();

// Sets what Qt does not say itself: no WM_TAKE_FOCUS and no input hint; for a managed kind also
// sticky, above, out of task bars and pagers, only moving and closing offered, and KDE's
// on-screen-display type. Call it after the native window exists and before it is mapped (from
// the show event).
void SetOverlayHints(QWidget& window, OverlayKind kind);

// The active window's frame (_NET_ACTIVE_WINDOW) in root-window pixels, when there is one.
std::optional<QRect> X11ActiveWindowFrame();

}  // namespace norvaly::platform
