#pragma once
// The exit-session request through systemd-logind: PowerOff(false) on the system D-Bus, sent
// by a worker thread of its own so that the caller never waits for the bus. polkit decides
// whether the request is granted; nothing here learns the answer.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/power/ExitSession.h"

namespace norvaly::platform {

class Login1ExitSession final : public ExitSession {
  public:
    // `busAddress` empty: $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket.
    // Read once, here.
    explicit Login1ExitSession(std::string busAddress = {});
    ~Login1ExitSession() override;
    Login1ExitSession(const Login1ExitSession&) = delete;
    Login1ExitSession& operator=(const Login1ExitSession&) = delete;

    // Queues one PowerOff(false) when `flags` ask for power-off (true), refuses anything else
    // (false). A request still waiting to be sent absorbs further ones, so a stuck bus cannot
    // make the queue grow.
    bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) override;

    const std::string& BusAddress() const { return address_; }

  private:
    void Run();

    const std::string address_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;  // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::thread worker_;      // started by the first request; main thread only
};

}  // namespace norvaly::platform
