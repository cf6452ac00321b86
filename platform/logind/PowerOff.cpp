#include "platform/logind/PowerOff.h"

#include "platform/logind/Privilege.h"

namespace norvaly::platform {

void PowerOff(TokenApi& token, ExitSession& session) {
    if (!SetPrivilege(token, SE_SHUTDOWN_NAME, true)) {
        return;
    }
    session.ExitWindowsEx(kPowerOffFlags, 0);
    SetPrivilege(token, SE_SHUTDOWN_NAME, false);
}

}  // namespace norvaly::platform
