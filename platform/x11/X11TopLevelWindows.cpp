#include "platform/x11/X11TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>
#include <optional>
#include <vector>

#include "platform/x11/ProcessPath.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11Property.h"

namespace norvaly::platform {

namespace {

constexpr long kWithdrawnState = 0;

// The first 32-bit item of a window property, if the window has it.
std::optional<unsigned long> CardinalProperty(Display& display, Window window, Atom property, Atom type) {
    const auto items = X11Property(display, window, property, 1, type).Items(type);
    return items.empty() ? std::nullopt : std::optional<unsigned long>(items.front());
}

bool HasProperty(Display& display, Window window, Atom property) {
    return X11Property(display, window, property, 0, AnyPropertyType).Exists();
}

std::vector<Window> Children(Display& display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(&display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        result.assign(children, children + count);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

}  // namespace

X11TopLevelWindows::X11TopLevelWindows(Display& display)
    : display_(display),
      wmState_(XInternAtom(&display, "WM_STATE", False)),
      netWmPid_(XInternAtom(&display, "_NET_WM_PID", False)),
      postedMessage_(XInternAtom(&display, kPostedMessageAtom, False)),
      netActiveWindow_(XInternAtom(&display, "_NET_ACTIVE_WINDOW", False)),
      netSupportingWmCheck_(XInternAtom(&display, "_NET_SUPPORTING_WM_CHECK", False)) {}

X11TopLevelWindows::XId X11TopLevelWindows::ClientWindow(XId frame) {
    // Breadth first, as the client sits right below its frame.
    std::deque<Window> queue{frame};
    while (!queue.empty()) {
        const Window window = queue.front();
        queue.pop_front();
        if (HasProperty(display_, window, wmState_)) {
            return window;
        }
        for (const Window child : Children(display_, window)) {
            queue.push_back(child);
        }
    }
    return frame;
}

void X11TopLevelWindows::EnumWindows(const std::function<bool(WindowHandle)>& visit) {
    std::vector<Window> clients;
    {
        // Windows may go away while we look; those simply drop out.
        X11ErrorTrap trap(display_);
        const std::vector<Window> stack = Children(display_, DefaultRootWindow(&display_));
        // XQueryTree lists bottom to top.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            clients.push_back(ClientWindow(*it));
        }
    }
    for (const Window window : clients) {
        if (!visit(window)) {
            return;
        }
    }
}

std::string X11TopLevelWindows::GetClassName(WindowHandle window) {
    X11ErrorTrap trap(display_);
    XClassHint hint{};
    std::string name;
    if (XGetClassHint(&display_, static_cast<Window>(window), &hint) != 0) {
        if (hint.res_class != nullptr) {
            name = hint.res_class;
        }
    }
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return name;
}

std::uint32_t X11TopLevelWindows::GetWindowProcessId(WindowHandle window) {
    std::optional<unsigned long> pid;
    {
        X11ErrorTrap trap(display_);
        pid = CardinalProperty(display_, static_cast<Window>(window), netWmPid_, XA_CARDINAL);
    }
    if (!pid || *pid == 0 || *pid > 0x7fffffffUL) {
        return 0;
    }
    return static_cast<std::uint32_t>(*pid);
}

std::string X11TopLevelWindows::GetWindowModulePath(WindowHandle window) {
    const std::uint32_t pid = GetWindowProcessId(window);
    return pid == 0 ? std::string() : ExecutablePathOf(static_cast<pid_t>(pid));
}

bool X11TopLevelWindows::IsWindowVisible(WindowHandle window) {
    X11ErrorTrap trap(display_);
    const auto w = static_cast<Window>(window);
    // A window manager's WM_STATE says shown (normal or iconic, as a minimised window still
    // counts as visible) or withdrawn; without one, the map state tells.
    if (const auto state = CardinalProperty(display_, w, wmState_, wmState_)) {
        return *state != kWithdrawnState;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(&display_, w, &attributes) == 0) {
        return false;
    }
    return attributes.map_state != IsUnmapped;
}

void X11TopLevelWindows::PostMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                     std::int64_t lParam) {
    X11ErrorTrap trap(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = postedMessage_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(message);
    event.xclient.data.l[1] = static_cast<long>(wParam);
    event.xclient.data.l[2] = static_cast<long>(lParam);
    // No event mask: the event goes to the client that created the window.
    XSendEvent(&display_, static_cast<Window>(window), False, NoEventMask, &event);
    XFlush(&display_);
}

bool X11TopLevelWindows::HasWindowManager() {
    const Window root = DefaultRootWindow(&display_);
    const auto check = CardinalProperty(display_, root, netSupportingWmCheck_, XA_WINDOW);
    if (!check || *check == 0) {
        return false;
    }
    // A stale property left by a window manager that has gone does not point back at itself.
    const auto self =
        CardinalProperty(display_, static_cast<Window>(*check), netSupportingWmCheck_, XA_WINDOW);
    return self && *self == *check;
}

void X11TopLevelWindows::SetForegroundWindow(WindowHandle window) {
    X11ErrorTrap trap(display_);
    const auto w = static_cast<Window>(window);
    if (HasWindowManager()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = netActiveWindow_;
        event.xclient.format = 32;
        // Source 2 ("pager"): the user has just asked for the program, so focus-stealing
        // prevention should not hold the request back.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        XSendEvent(&display_, DefaultRootWindow(&display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        // Nobody arbitrates: raise it ourselves. A hidden window stays hidden.
        XRaiseWindow(&display_, w);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(&display_, w, &attributes) != 0 && attributes.map_state == IsViewable) {
            XSetInputFocus(&display_, w, RevertToParent, CurrentTime);
        }
    }
    XFlush(&display_);
}

}  // namespace norvaly::platform
