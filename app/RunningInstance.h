#pragma once
// What a start does when another process holds the session lock: carry the command line to the
// running instance over the session bus, take over from an older version, or, with no bus to
// reach it, bring its window forward through X11 as every version of the program understands.
#include <cstdint>
#include <optional>
#include <string>

#include "app/CommandLine.h"

namespace norvaly {

namespace platform {
class NamedMutex;
class TopLevelWindows;
}  // namespace platform

struct RunningInstanceOutcome {
    // Set: the start ends with this status. Empty: the running instance has gone (taken over)
    // and this process holds the lock now; it runs, paused for PauseSeconds when not 0.
    std::optional<int> ExitCode;
    std::uint32_t PauseSeconds = 0;
};

// `sessionKey`: this start's display (DisplaySessionKey). Messages go to stdout/stderr.
RunningInstanceOutcome ControlRunningInstance(const Command& command, platform::NamedMutex& lock,
                                              const std::string& sessionKey,
                                              platform::TopLevelWindows& windows,
                                              const std::string& ownExePath);

// What a command that needs a running instance says and returns when there is none.
int NoRunningInstance(const Command& command);

}  // namespace norvaly
