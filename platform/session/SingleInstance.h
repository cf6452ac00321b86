#pragma once
// How a second start hands over to the running instance: find its settings window by class
// and executable, wake it if hidden, and bring it to the front.
#include <cstdint>
#include <string_view>

#include "platform/session/TopLevelWindows.h"
#include "platform/session/WindowMessages.h"

namespace norvaly::platform {

inline constexpr std::string_view kMainFormClassName = "TMainForm";
inline constexpr std::string_view kOneCopyMutexName = "OneCopyMutex";

// The first top-level window of class "TMainForm" (case-sensitive) whose executable is
// `ownExePath`; 0 when there is none.
WindowHandle FindRunningInstance(TopLevelWindows& windows, std::string_view ownExePath);

// Posts WM_APP (both parameters 0) to a hidden running instance, then asks for the foreground
// whether it was hidden or not. Returns the window found (0: nothing was done).
WindowHandle HandOverToRunningInstance(TopLevelWindows& windows, std::string_view ownExePath);

}  // namespace norvaly::platform
