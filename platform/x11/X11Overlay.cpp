#include "platform/x11/X11Overlay.h"

// Qt before Xlib: Xlib's macros break Qt's headers.
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11Property.h"

namespace norvaly::platform {
namespace {

Display* QtDisplay() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

// One window-valued property, or 0.
Window WindowProperty(Display* display, Window window, Atom property) {
    const auto items = X11Property(*display, window, property, 1, XA_WINDOW).Items(XA_WINDOW);
    return items.size() == 1 ? items.front() : 0;
}

std::vector<Atom> AtomList(Display* display, Window window, Atom property) {
    const auto items = X11Property(*display, window, property, 64, XA_ATOM).Items(XA_ATOM);
    return {items.begin(), items.end()};
}

void SetAtomList(Display* display, Window window, Atom property, const std::vector<Atom>& atoms) {
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

Atom Intern(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

}  // namespace

std::string X11WindowManagerName() {
    Display* display = QtDisplay();
    if (display == nullptr) {
        return {};
    }
    X11ErrorTrap trap(*display);  // the check window may go away while it is read
    const Window check =
        WindowProperty(display, DefaultRootWindow(display), Intern(display, "_NET_SUPPORTING_WM_CHECK"));
    if (check == 0) {
        return {};
    }
    return X11Property(*display, check, Intern(display, "_NET_WM_NAME"), 64, Intern(display, "UTF8_STRING")).Text();
}

void SetOverlayHints(QWidget& window, OverlayKind kind) {
    Display* display = QtDisplay();
    if (display == nullptr) {
        return;
    }
    const auto id = static_cast<Window>(window.winId());

    // Qt always offers WM_TAKE_FOCUS; a window manager may then hand this window the keyboard
    // even with the input hint off.
    Atom protocols[] = {Intern(display, "WM_DELETE_WINDOW"), Intern(display, "_NET_WM_PING")};
    XSetWMProtocols(display, id, protocols, 2);
    XWMHints* current = XGetWMHints(display, id);
    XWMHints hints = current != nullptr ? *current : XWMHints{};
    if (current != nullptr) {
        XFree(current);
    }
    hints.flags |= InputHint;
    hints.input = False;
    XSetWMHints(display, id, &hints);

    if (kind == OverlayKind::OverrideRedirect) {
        // A compositor's XWayland gives the keyboard to an unmanaged window unless it is a
        // notification (or a menu, tooltip...), and the first key the user types would be lost here.
        SetAtomList(display, id, Intern(display, "_NET_WM_WINDOW_TYPE"),
                    {Intern(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION")});
        XFlush(display);
        return;  // no window manager looks at the rest
    }
    // Qt keeps the states it does not manage when it writes its own at the mapping.
    const Atom state = Intern(display, "_NET_WM_STATE");
    std::vector<Atom> states = AtomList(display, id, state);
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"}) {
        const Atom atom = Intern(display, name);
        if (std::find(states.begin(), states.end(), atom) == states.end()) {
            states.push_back(atom);
        }
    }
    SetAtomList(display, id, state, states);
    const unsigned long allDesktops = 0xFFFFFFFFul;
    XChangeProperty(display, id, Intern(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    // Only moving and closing: no maximising, fullscreen or resizing offered, no decorations.
    constexpr unsigned long kFunctions = 1, kDecorations = 2, kMove = 4, kClose = 32;
    const unsigned long motif[5] = {kFunctions | kDecorations, kMove | kClose, 0, 0, 0};
    const Atom motifHints = Intern(display, "_MOTIF_WM_HINTS");
    XChangeProperty(display, id, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    SetAtomList(display, id, Intern(display, "_NET_WM_WINDOW_TYPE"),
                {Intern(display, "_KDE_NET_WM_WINDOW_TYPE_ON_SCREEN_DISPLAY"),
                 Intern(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION")});
    XFlush(display);
}

std::optional<QRect> X11ActiveWindowFrame() {
    Display* display = QtDisplay();
    if (display == nullptr) {
        return std::nullopt;
    }
    X11ErrorTrap trap(*display);  // the active window may go away while it is measured
    const Window root = DefaultRootWindow(display);
    const Window active = WindowProperty(display, root, Intern(display, "_NET_ACTIVE_WINDOW"));
    XWindowAttributes attributes{};
    if (active == 0 || XGetWindowAttributes(display, active, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, active, root, 0, 0, &x, &y, &child) == 0 || trap.Failed()) {
        return std::nullopt;
    }
    return QRect(x, y, attributes.width, attributes.height);
}

}  // namespace norvaly::platform
