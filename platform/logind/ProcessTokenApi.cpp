#include "platform/logind/ProcessTokenApi.h"

#include <strings.h>

#include <utility>

namespace norvaly::platform {

namespace {

struct KnownPrivilege {
    const char* Name;
    std::uint32_t Value;
};

// The names this program may look up, with the system's values.
constexpr KnownPrivilege kKnownPrivileges[] = {
    {"SeShutdownPrivilege", 19},
    {"SeRemoteShutdownPrivilege", 24},
};

constexpr std::uint32_t kAccessMask = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
constexpr std::uint32_t kHeaderSize = sizeof(std::uint32_t);

}  // namespace

ProcessTokenApi::ProcessTokenApi() {
    privileges_.push_back({LUID{19, 0}, 0});
}

bool ProcessTokenApi::OpenProcessToken(std::uint32_t desiredAccess, TokenHandle& token) {
    if (desiredAccess == 0 || (desiredAccess & ~kAccessMask) != 0) {
        return false;
    }
    token = nextHandle_++;
    handles_[token] = desiredAccess;
    return true;
}

bool ProcessTokenApi::LookupPrivilegeValueA(const char* systemName, const char* name, LUID& luid) {
    if ((systemName != nullptr && *systemName != '\0') || name == nullptr) {
        return false;
    }
    for (const auto& known : kKnownPrivileges) {
        // Privilege names are not case-sensitive.
        if (strcasecmp(known.Name, name) == 0) {
            luid = LUID{known.Value, 0};
            return true;
        }
    }
    return false;
}

bool ProcessTokenApi::AdjustTokenPrivileges(TokenHandle token, bool disableAllPrivileges,
                                            const TOKEN_PRIVILEGES& newState, std::uint32_t bufferLength,
                                            TOKEN_PRIVILEGES* previousState, std::uint32_t* returnLength) {
    const auto handle = handles_.find(token);
    if (handle == handles_.end() || (handle->second & TOKEN_ADJUST_PRIVILEGES) == 0) {
        return false;
    }
    if (previousState != nullptr && ((handle->second & TOKEN_QUERY) == 0 || returnLength == nullptr)) {
        return false;
    }
    if (!disableAllPrivileges && newState.PrivilegeCount > 1) {
        return false;  // the structure holds one
    }

    // Work out what changes first, so that a too-small buffer changes nothing.
    std::vector<std::pair<Held*, std::uint32_t>> changes;
    for (auto& held : privileges_) {
        std::uint32_t wanted = held.Attributes;
        if (disableAllPrivileges) {
            wanted &= ~SE_PRIVILEGE_ENABLED;
        } else if (newState.PrivilegeCount == 1 && newState.Privileges[0].Luid == held.Luid) {
            wanted = (held.Attributes & ~SE_PRIVILEGE_ENABLED) |
                     (newState.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED);
        }
        if (wanted != held.Attributes) {
            changes.emplace_back(&held, wanted);
        }
    }
    if (previousState != nullptr) {
        const auto needed =
            static_cast<std::uint32_t>(kHeaderSize + changes.size() * sizeof(LUID_AND_ATTRIBUTES));
        *returnLength = needed;
        if (bufferLength < needed) {
            return false;
        }
        previousState->PrivilegeCount = static_cast<std::uint32_t>(changes.size());
        if (!changes.empty()) {
            previousState->Privileges[0] = {changes[0].first->Luid, changes[0].first->Attributes};
        }
    }
    // A privilege the token does not hold is skipped; the call still succeeds.
    for (auto& [held, wanted] : changes) {
        held->Attributes = wanted;
    }
    return true;
}

bool ProcessTokenApi::CloseHandle(TokenHandle handle) {
    return handles_.erase(handle) == 1;
}

bool ProcessTokenApi::IsEnabled(const LUID& luid) const {
    for (const auto& held : privileges_) {
        if (held.Luid == luid) {
            return (held.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    return false;
}

}  // namespace norvaly::platform
