#include "platform/x11/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace norvaly::platform {

namespace {

// Only a real directory of ours that nobody else can write is trusted, so that no one can plant
// or hold our lock file: the fallback lives in world-writable /tmp, and $XDG_RUNTIME_DIR comes
// from the environment.
bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FileNamePart(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace

std::string SessionLockDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime == '/' && IsPrivateDirectory(runtime)) {
        return runtime;
    }
    const std::string fallback = "/tmp/norvaly-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return IsPrivateDirectory(fallback) ? fallback : std::string{};
}

std::string DisplaySessionKey(std::string_view displayName) {
    const auto colon = displayName.rfind(':');
    if (colon == std::string_view::npos) {
        return std::string(displayName);
    }
    std::string_view host = displayName.substr(0, colon);
    std::string_view display = displayName.substr(colon + 1);
    if (const auto dot = display.find('.'); dot != std::string_view::npos) {
        display = display.substr(0, dot);
    }
    // "unix:1" is the local socket that ":1" also names.
    if (host == "unix") {
        host = {};
    }
    return std::string(host) + ":" + std::string(display);
}

NamedMutex::NamedMutex(std::string_view directory, std::string_view name, std::string_view sessionKey) {
    if (directory.empty()) {
        return;
    }
    path_ = std::string(directory) + "/" + FileNamePart(name) + "-" + FileNamePart(sessionKey) + ".lock";
    // Close-on-exec: a program we start (a browser for the help page) must not inherit the lock
    // and keep the next start from becoming the running instance.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

LockState NamedMutex::TryOwn() {
    if (fd_ < 0) {
        return LockState::Failed;
    }
    if (owned_) {
        return LockState::Owned;
    }
    int rc;
    do {
        rc = flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        owned_ = true;
        // Who holds it, for the hand-over of a later start: the lock does not depend on the
        // executable's path, so neither may finding the instance. Not being able to say so
        // changes nothing else.
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd_, 0) == 0 &&
            pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            (void)ftruncate(fd_, 0);
        }
        return LockState::Owned;
    }
    return errno == EWOULDBLOCK ? LockState::HeldElsewhere : LockState::Failed;
}

std::uint32_t NamedMutex::OwnerProcessId() const {
    if (fd_ < 0) {
        return 0;
    }
    char text[16] = {};
    const ssize_t got = pread(fd_, text, sizeof text - 1, 0);
    std::uint32_t pid = 0;
    for (ssize_t i = 0; i < got; ++i) {
        if (text[i] == '\n' && i > 0) {
            return pid;
        }
        if (text[i] < '0' || text[i] > '9' || pid > 0x7fffffff / 10) {
            return 0;
        }
        pid = pid * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return 0;  // no whole line yet
}

}  // namespace norvaly::platform
