#pragma once
// The power-off request: shut down, forcing applications to close, and switch off.
#include "platform/logind/ExitSession.h"
#include "platform/logind/TokenApi.h"

namespace norvaly::platform {

inline constexpr std::uint32_t kPowerOffFlags = EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF;  // 13

// Enables the shutdown privilege, asks for the power-off and disables the privilege again.
// Nothing happens when the privilege cannot be enabled; what the system answers comes
// later through ExitSession::TakeAnswer.
void PowerOff(TokenApi& token, ExitSession& session);

}  // namespace norvaly::platform
