#include "platform/x11/SingleInstance.h"

#include <string>

namespace norvaly::platform {

namespace {

// The kernel marks the executable of a process whose file was replaced (a reinstall over the
// running program) with this suffix; the path still names the program.
std::string_view WithoutDeletedMark(std::string_view path) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
        path.remove_suffix(kDeleted.size());
    }
    return path;
}

}  // namespace

WindowHandle FindRunningInstance(TopLevelWindows& windows, std::string_view ownExePath,
                                 std::uint32_t lockHolder) {
    WindowHandle found = 0;
    windows.EnumWindows([&](WindowHandle window) {
        if (windows.GetClassName(window) != kMainFormClassName) {
            return true;
        }
        // The lock holder is the instance, whichever installed copy it runs from.
        if (lockHolder != 0 && windows.GetWindowProcessId(window) == lockHolder) {
            found = window;
            return false;
        }
        // An instance that does not say it holds the lock is known by its full path only; any
        // other program's "TMainForm" is not ours. A path that cannot be read matches nothing.
        const std::string path = windows.GetWindowModulePath(window);
        if (path.empty() || WithoutDeletedMark(path) != WithoutDeletedMark(ownExePath)) {
            return true;
        }
        found = window;
        return false;
    });
    return found;
}

WindowHandle HandOverToRunningInstance(TopLevelWindows& windows, std::string_view ownExePath,
                                       std::uint32_t lockHolder) {
    const WindowHandle window = FindRunningInstance(windows, ownExePath, lockHolder);
    if (window == 0) {
        return 0;
    }
    if (!windows.IsWindowVisible(window)) {
        windows.PostMessage(window, WM_APP, 0, 0);
    }
    windows.SetForegroundWindow(window);
    return window;
}

}  // namespace norvaly::platform
