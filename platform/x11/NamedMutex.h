#pragma once
// A named mutex of the user's session: a lock file held with flock. The lock belongs to the
// open file, so it lasts exactly as long as the process keeps the object (or dies).
#include <cstdint>
#include <string>
#include <string_view>

namespace norvaly::platform {

// What an attempt to own the lock found.
enum class LockState {
    Owned,          // this object owns it (now or already)
    HeldElsewhere,  // another process has it
    Failed,         // it cannot be tried (no lock file)
};

// Where the session's lock files live: $XDG_RUNTIME_DIR, otherwise /tmp/norvaly-<uid> (created
// 0700); either only when it is our own directory that no other user can write into. Empty on
// failure.
std::string SessionLockDirectory();

// "host:display.screen" -> "host:display", with the local host ("unix" or none) written as
// none: every spelling of one X display, and every screen of it, is one session.
std::string DisplaySessionKey(std::string_view displayName);

class NamedMutex {
  public:
    // Opens (creates) "<directory>/<name>-<session key>.lock". A failure leaves the mutex
    // unusable: TryOwn then reports Failed.
    NamedMutex(std::string_view directory, std::string_view name, std::string_view sessionKey);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Tries to own the mutex without waiting. The owner writes its process id into the file.
    LockState TryOwn();

    // The process id the owner wrote; 0 when there is none to read (an owner that wrote none,
    // or one that has only just taken it).
    std::uint32_t OwnerProcessId() const;

    const std::string& Path() const { return path_; }
    int NativeHandle() const { return fd_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace norvaly::platform
