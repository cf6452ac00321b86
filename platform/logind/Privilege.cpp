#include "platform/logind/Privilege.h"

namespace norvaly::platform {

bool SetPrivilege(TokenApi& api, const std::string& name, bool enable) {
    TokenHandle token = 0;
    if (!api.OpenProcessToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token)) {
        return false;
    }
    bool adjusted = false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    if (api.LookupPrivilegeValueA(nullptr, name.c_str(), privileges.Privileges[0].Luid)) {
        privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
        TOKEN_PRIVILEGES previous{};
        std::uint32_t returnLength = 0;
        adjusted = api.AdjustTokenPrivileges(token, false, privileges, sizeof(TOKEN_PRIVILEGES), &previous,
                                             &returnLength);
    }
    api.CloseHandle(token);
    return adjusted;
}

}  // namespace norvaly::platform
