#pragma once
// The session's top-level windows as the single-instance hand-over sees them. The X11 one
// reads the real display; tests give a list of their own.
#include <cstdint>
#include <functional>
#include <string>

namespace norvaly::platform {

using WindowHandle = std::uint64_t;  // 0 = no window

class TopLevelWindows {
  public:
    virtual ~TopLevelWindows() = default;
    // Calls `visit` for each top-level window, topmost first, until it returns false.
    virtual void EnumWindows(const std::function<bool(WindowHandle)>& visit) = 0;
    // The window class ("" when it has none).
    virtual std::string GetClassName(WindowHandle window) = 0;
    // The real path of the executable that owns the window ("" when it cannot be told).
    virtual std::string GetWindowModulePath(WindowHandle window) = 0;
    // The process that owns the window (0 when it cannot be told).
    virtual std::uint32_t GetWindowProcessId(WindowHandle window) = 0;
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    // Delivers a message to the window's owner; not waited for.
    virtual void PostMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                             std::int64_t lParam) = 0;
    // Asks for the window to become the active one.
    virtual void SetForegroundWindow(WindowHandle window) = 0;
};

}  // namespace norvaly::platform
