#include "platform/x11/OverlayKind.h"

#include <gtest/gtest.h>

namespace norvaly::platform {
namespace {

// The names the window managers give themselves, and the kind each keeps above a fullscreen
// window without giving it the keyboard.
TEST(OverlayKind, FollowsWhatEachWindowManagerHonours) {
    const struct {
        const char* name;
        OverlayKind kind;
    } cases[] = {
        {"Openbox", OverlayKind::OverrideRedirect},
        {"Fluxbox", OverlayKind::OverrideRedirect},
        {"Xfwm4", OverlayKind::OverrideRedirect},
        {"IceWM 3.3.1 (Linux 6.1.0/x86_64)", OverlayKind::OverrideRedirect},
        {"KWin", OverlayKind::OnScreenDisplay},
        {"wlroots wm", OverlayKind::OverrideRedirect},
        {"GNOME Shell", OverlayKind::OverrideRedirect},
        {"Mutter (Muffin)", OverlayKind::OverrideRedirect},
        {"", OverlayKind::OverrideRedirect},  // no window manager
        {"Kwi", OverlayKind::OverrideRedirect},
        {"SomeNewWM", OverlayKind::OverrideRedirect},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseOverlayKind(c.name), c.kind) << '"' << c.name << '"';
    }
}

}  // namespace
}  // namespace norvaly::platform
