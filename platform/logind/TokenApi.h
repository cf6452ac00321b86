#pragma once
// The process-token calls that switch a privilege on and off, with the layouts their callers
// fill in. The program uses the in-process ProcessTokenApi; tests script their own.
#include <cstdint>

namespace norvaly::platform {

using TokenHandle = std::uint64_t;  // 0 = none

inline constexpr std::uint32_t TOKEN_ADJUST_PRIVILEGES = 0x20;
inline constexpr std::uint32_t TOKEN_QUERY = 0x08;
inline constexpr std::uint32_t SE_PRIVILEGE_ENABLED = 0x2;
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

struct LUID {
    std::uint32_t LowPart = 0;
    std::int32_t HighPart = 0;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    std::uint32_t Attributes = 0;
};

// One privilege: the only size the callers here build.
struct TOKEN_PRIVILEGES {
    std::uint32_t PrivilegeCount = 0;
    LUID_AND_ATTRIBUTES Privileges[1];
};
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

inline bool operator==(const LUID& a, const LUID& b) {
    return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

class TokenApi {
  public:
    virtual ~TokenApi() = default;
    // The current process's token with the access asked for.
    virtual bool OpenProcessToken(std::uint32_t desiredAccess, TokenHandle& token) = 0;
    // systemName null: the local system.
    virtual bool LookupPrivilegeValueA(const char* systemName, const char* name, LUID& luid) = 0;
    // Sets the attributes in `newState`; the privileges that changed go to `previousState`
    // (`bufferLength` bytes; `returnLength` gets the size needed).
    virtual bool AdjustTokenPrivileges(TokenHandle token, bool disableAllPrivileges,
                                       const TOKEN_PRIVILEGES& newState, std::uint32_t bufferLength,
                                       TOKEN_PRIVILEGES* previousState, std::uint32_t* returnLength) = 0;
    virtual bool CloseHandle(TokenHandle handle) = 0;
};

}  // namespace norvaly::platform
