#pragma once
// A Wayland server with nothing but a seat and the idle protocols, whose idle events the test
// sends. It runs its own loop on a thread; every call here waits until the compositor has done
// it and flushed what it sent, so the client can read the events at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace norvaly::platform::test {

class TestCompositor {
  public:
    struct Offer {
        bool Seat = true;
        bool ExtIdleNotify = false;
        bool KdeIdle = false;
    };

    explicit TestCompositor(Offer offer);
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // Absolute socket path, usable as WAYLAND_DISPLAY.
    const std::string& SocketPath() const { return socketPath_; }

    // The seat ran idle past every timeout: idled to each live notification not idled yet.
    void SendIdled();
    // Input: resumed to each idled notification.
    void SendResumed();
    // An application's idle inhibitor, as sway and KWin treat one: while it lasts nothing idles
    // and input resumes nothing, so a notification idled before it stays idled.
    void SetInhibited(bool inhibited);
    // Waits until `count` notifications have been made since the start (the client's requests
    // come in on the compositor's own thread); false after 10 s without.
    bool WaitForNotificationsMade(std::size_t count);
    // Answers later idle requests with a protocol error.
    void RejectRequests();
    // The timeouts of the live notifications.
    std::vector<std::uint32_t> NotificationTimeouts();
    // Ends the compositor: every client loses its connection.
    void Stop();

    struct State;

  private:
    void Run(const std::function<void(State&)>& action);

    norvaly::test::TempDir dir_{"norvaly-wl-"};
    std::string socketPath_;
    std::unique_ptr<State> state_;
};

}  // namespace norvaly::platform::test
