#pragma once
// The power-off request through systemd-logind: PowerOff(false) on the system D-Bus, sent
// by a worker thread of its own so that the caller never waits for the bus. polkit decides
// whether the request is granted; the worker waits for logind's reply (bounded) and keeps it
// for the caller, and delivers no further request until the caller has taken it.
//
// A request is only a wish that must still hold when it is sent: it lives about one second
// after the caller last confirmed it, a withdrawal drops it, and it is written only right
// after login1 has answered a ping quickly, so that it never waits in the socket of a stalled
// bus to be delivered after the user has come back.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/logind/PowerOffRequest.h"

namespace norvaly::platform {

namespace detail {
struct Login1Request;  // what the worker and the caller share; the worker may outlive the caller
}

class Login1PowerOff final : public PowerOffRequest {
  public:
    // How long logind's reply to PowerOff is waited for; later it counts as no answer.
    static constexpr std::chrono::milliseconds kReplyLimit{10000};

    // `busAddress` empty: $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket.
    // Read once, here. The worker starts at once and connects in the background.
    explicit Login1PowerOff(std::string busAddress = {}, std::chrono::milliseconds replyLimit = kReplyLimit);
    // Returns within about half a second whatever the bus does; nothing is sent after it.
    ~Login1PowerOff() override;
    Login1PowerOff(const Login1PowerOff&) = delete;
    Login1PowerOff& operator=(const Login1PowerOff&) = delete;

    // Asks for one PowerOff(false) when `flags` ask for power-off (true), refuses anything
    // else (false). Each call renews the request that is waiting, so a stuck bus cannot make a
    // queue grow and a request lives only while its caller keeps confirming it.
    bool Send() override;

    // Drops the request that has not been written yet.
    void Withdraw() override;

    // logind's reply to the PowerOff last written, once it came or its wait ran out.
    std::optional<PowerOffAnswer> TakeAnswer() override;

    const std::string& BusAddress() const { return address_; }

  private:
    const std::string address_;
    std::shared_ptr<detail::Login1Request> shared_;
    std::thread worker_;
};

}  // namespace norvaly::platform
