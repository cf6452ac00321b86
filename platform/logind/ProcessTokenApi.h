#pragma once
// The process token, kept in the process. On Linux the right to power off is decided by
// logind and polkit when the request arrives, so the token only records what the program
// switched on: it holds the shutdown privilege, disabled until adjusted.
#include <map>
#include <vector>

#include "platform/logind/TokenApi.h"

namespace norvaly::platform {

class ProcessTokenApi final : public TokenApi {
  public:
    ProcessTokenApi();

    bool OpenProcessToken(std::uint32_t desiredAccess, TokenHandle& token) override;
    bool LookupPrivilegeValueA(const char* systemName, const char* name, LUID& luid) override;
    bool AdjustTokenPrivileges(TokenHandle token, bool disableAllPrivileges, const TOKEN_PRIVILEGES& newState,
                               std::uint32_t bufferLength, TOKEN_PRIVILEGES* previousState,
                               std::uint32_t* returnLength) override;
    bool CloseHandle(TokenHandle handle) override;

    bool IsEnabled(const LUID& luid) const;
    std::size_t OpenHandleCount() const { return handles_.size(); }

  private:
    struct Held {
        LUID Luid;
        std::uint32_t Attributes;
    };

    std::vector<Held> privileges_;
    std::map<TokenHandle, std::uint32_t> handles_;  // handle -> access granted
    TokenHandle nextHandle_ = 1;
};

}  // namespace norvaly::platform
