/*
 * Reads the /proc links that name a process's executable, returning an empty string on failure.
 */
#include "platform/x11/ProcessPath.h"

#include <unistd.h>

#include <vector>

namespace norvaly::platform {

namespace {

std::string ReadLink(const std::string& link) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it; the size doubles from 256 up to 65536 before giving up.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        if (buffer.size() >= 65536) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string ExecutablePathOf(pid_t pid) {
    if (pid <= 0) {
        return {};
    }
    return ReadLink("/proc/" + std::to_string(pid) + "/exe");
}

std::string OwnExecutablePath() {
    return ReadLink("/proc/self/exe");
}

}  // namespace norvaly::platform
