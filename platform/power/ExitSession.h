#pragma once
// Ending the session: the request that shuts the computer down.
#include <cstdint>

namespace norvaly::platform {

inline constexpr std::uint32_t EWX_LOGOFF = 0x0;
inline constexpr std::uint32_t EWX_SHUTDOWN = 0x1;
inline constexpr std::uint32_t EWX_REBOOT = 0x2;
inline constexpr std::uint32_t EWX_FORCE = 0x4;
inline constexpr std::uint32_t EWX_POWEROFF = 0x8;

class ExitSession {
  public:
    virtual ~ExitSession() = default;
    // Starts ending the session as `flags` say and returns without waiting for it; true when
    // the request was started. `reason` is recorded by the system, not acted on.
    virtual bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) = 0;
    // The condition that made the last request no longer holds (the user is back): anything not
    // yet delivered must not be. Backends that deliver synchronously have nothing to withdraw.
    virtual void WithdrawRequest() {}
};

}  // namespace norvaly::platform
