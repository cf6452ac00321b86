#pragma once
// Which kind of X11 window a window manager keeps above every other window, a fullscreen one
// included, without giving it the keyboard. Chosen by the name the window manager gives itself
// (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window), from what each was seen to do.
#include <string_view>

namespace norvaly::platform {

enum class OverlayKind {
    // Not managed at all: no frame, never focused, mapped above everything; the program raises it
    // again itself. Seen above fullscreen windows under every window manager tried.
    OverrideRedirect,
    // Managed as KDE's on-screen display, the one layer KWin keeps above fullscreen windows: fixed
    // size, never focused, _NET_WM_STATE_ABOVE, sticky, not in task bars or pagers, offered only
    // moving and closing.
    OnScreenDisplay,
};

OverlayKind ChooseOverlayKind(std::string_view windowManagerName);

}  // namespace norvaly::platform
