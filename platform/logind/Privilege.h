#pragma once
// Switching one privilege of the process token on or off.
#include <string>

#include "platform/logind/TokenApi.h"

namespace norvaly::platform {

// True when the token call that adjusts the privilege succeeded. It does not tell whether
// the token actually holds the privilege.
bool SetPrivilege(TokenApi& api, const std::string& name, bool enable);

}  // namespace norvaly::platform
