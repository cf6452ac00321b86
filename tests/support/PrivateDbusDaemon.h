#pragma once
// A dbus-daemon of the test's own, listening on a socket in a temporary directory, so that no
// request and no fake ever stands on the user's or the machine's bus. Its address is known before
// it starts (a client made early finds it later); it can be stopped (SIGSTOP, a stalled bus),
// ended and started again on the same socket.
#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace norvaly::platform::test {

class PrivateDbusDaemon {
  public:
    enum class Kind { System, Session };

    explicit PrivateDbusDaemon(Kind kind = Kind::System);
    ~PrivateDbusDaemon();
    PrivateDbusDaemon(const PrivateDbusDaemon&) = delete;
    PrivateDbusDaemon& operator=(const PrivateDbusDaemon&) = delete;

    // Starts it and waits until it listens (it prints its address only then; the socket file
    // appears a moment before, when a connect would still be refused). False if it did not.
    bool Start();
    // The bus stalls: the daemon stops reading; what clients write waits in their sockets.
    void Pause();
    void Resume();
    // Ends it; the socket goes with it.
    void Stop();

    std::string Address() const { return "unix:path=" + socket_; }
    std::string Dir() const { return dir_.Path().string(); }
    pid_t Pid() const;

  private:
    TempDir dir_;
    std::string socket_, config_;
    std::unique_ptr<ChildProcess> daemon_;
};

// Why a private bus with dbusmock fakes cannot be had here, or "".
std::string PrivateBusMissing();

}  // namespace norvaly::platform::test
