#pragma once
// The window messages the program exchanges between its instances and with its hot key, and the
// X client message that carries a posted message from one process to another.
#include <cstdint>

namespace norvaly::platform {

inline constexpr std::uint32_t WM_HOTKEY = 0x0312;
inline constexpr std::uint32_t WM_APP = 0x8000;

// Type of the client message that carries a posted message: format 32, data.l = {message, wParam, lParam}.
inline constexpr const char* kPostedMessageAtom = "_NORVALY_WM_APP";

}  // namespace norvaly::platform
