#pragma once
// How a second start hands over to the running instance: find its settings window by class and
// by the process that holds the session lock (or, for an instance that does not say, by the
// executable), wake it if hidden, and bring it to the front.
#include <cstdint>
#include <string_view>

#include "platform/x11/TopLevelWindows.h"
#include "platform/x11/WindowMessages.h"

namespace norvaly::platform {

inline constexpr std::string_view kMainFormClassName = "TMainForm";
inline constexpr std::string_view kOneCopyMutexName = "OneCopyMutex";

// The first top-level window of class "TMainForm" (case-sensitive) owned by process `lockHolder`
// (0: not known), or else whose executable is `ownExePath`; 0 when there is none.
WindowHandle FindRunningInstance(TopLevelWindows& windows, std::string_view ownExePath,
                                 std::uint32_t lockHolder = 0);

// Posts WM_APP (both parameters 0) to a hidden running instance, then asks for the foreground
// whether it was hidden or not. Returns the window found (0: nothing was done).
WindowHandle HandOverToRunningInstance(TopLevelWindows& windows, std::string_view ownExePath,
                                       std::uint32_t lockHolder = 0);

}  // namespace norvaly::platform
