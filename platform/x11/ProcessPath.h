#pragma once
// Real paths of running executables, as the kernel reports them (/proc/PID/exe).
#include <string>

#include <sys/types.h>

namespace norvaly::platform {

// "" when the path cannot be read (no such process, not ours to inspect).
std::string ExecutablePathOf(pid_t pid);

// The running program's own executable.
std::string OwnExecutablePath();

}  // namespace norvaly::platform
