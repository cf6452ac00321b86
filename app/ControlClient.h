#pragma once
// The command line's side of the control service (ControlBus.h): a private session-bus
// connection, used for a few calls and dropped. Every wait is bounded, so a start never hangs on
// a stalled bus or a stuck instance. No Qt: it runs before the program decides to start.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/InstanceStatus.h"

namespace norvaly {

namespace platform::dbus {
class BusLink;
}

class ControlClient {
  public:
    // Connects (no bus is started for it); Connected() is false when there is no session bus.
    explicit ControlClient(std::chrono::milliseconds timeout);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connected() const;

    // The running instance's status; nothing when none answers (or its answer cannot be read).
    std::optional<InstanceStatus> Status();

    enum class Result { Done, NoInstance, Failed };
    // A method without arguments ("Show", "Resume", "Quit"), or "Pause" with its seconds. The
    // error of a failed call goes to `error`.
    Result Call(const char* method, std::optional<std::uint32_t> seconds = {}, std::string* error = nullptr);

  private:
    std::chrono::milliseconds timeout_;
    std::unique_ptr<platform::dbus::BusLink> link_;
};

}  // namespace norvaly
