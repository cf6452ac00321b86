#pragma once
// The top-level windows of an X display: each child of the root window stands for its client
// window (the one with WM_STATE below a window manager's frame, else itself).
#include "platform/x11/TopLevelWindows.h"
#include "platform/x11/WindowMessages.h"
#include "platform/x11/X11Display.h"

namespace norvaly::platform {

class X11TopLevelWindows final : public TopLevelWindows {
  public:
    explicit X11TopLevelWindows(Display& display);

    void EnumWindows(const std::function<bool(WindowHandle)>& visit) override;
    std::string GetClassName(WindowHandle window) override;         // WM_CLASS, class part
    std::string GetWindowModulePath(WindowHandle window) override;  // _NET_WM_PID -> /proc/PID/exe
    std::uint32_t GetWindowProcessId(WindowHandle window) override;  // _NET_WM_PID
    bool IsWindowVisible(WindowHandle window) override;
    void PostMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                     std::int64_t lParam) override;
    void SetForegroundWindow(WindowHandle window) override;

  private:
    using XId = unsigned long;  // Window and Atom

    XId ClientWindow(XId frame);
    bool HasWindowManager();

    Display& display_;
    XId wmState_;
    XId netWmPid_;
    XId postedMessage_;
    XId netActiveWindow_;
    XId netSupportingWmCheck_;
};

}  // namespace norvaly::platform
