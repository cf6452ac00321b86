#include "platform/session/OverlayKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace norvaly::platform {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

OverlayKind ChooseOverlayKind(std::string_view windowManagerName) {
    // A managed window is kept where the window manager honours "above" over fullscreen windows
    // too, so that it stays part of the desktop (workspaces, compositing). Openbox, Fluxbox, IceWM
    // and sway's XWayland keep a focused fullscreen window above it, and GNOME stacks an unfocused
    // new window under the active one with an "is ready" banner: there, and wherever the window
    // manager is unknown or missing, it is not managed.
    static constexpr std::array<std::pair<std::string_view, OverlayKind>, 2> kManaged{{
        {"Xfwm4", OverlayKind::KeptAbove},
        {"KWin", OverlayKind::OnScreenDisplay},
    }};
    for (const auto& [name, kind] : kManaged) {
        if (StartsWithNoCase(windowManagerName, name)) {
            return kind;
        }
    }
    return OverlayKind::OverrideRedirect;
}

}  // namespace norvaly::platform
