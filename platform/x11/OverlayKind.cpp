#include "platform/x11/OverlayKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace norvaly::platform {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

OverlayKind ChooseOverlayKind(std::string_view windowManagerName) {
    // Only KWin keeps a managed window above a focused fullscreen one without offering to make it
    // fullscreen itself: Openbox, Fluxbox, IceWM and sway's XWayland keep the fullscreen window
    // above one that asks to be above, xfwm4 lets it be made fullscreen, and GNOME stacks an
    // unfocused new window under the active one with an "is ready" banner. There, and wherever
    // the window manager is unknown or missing, the countdown is not managed.
    static constexpr std::array<std::pair<std::string_view, OverlayKind>, 1> kManaged{{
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
