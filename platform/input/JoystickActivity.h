#pragma once
// Input on joysticks and gamepads as activity: neither the X server's idle time nor the
// compositors' idle protocols see a game played with a gamepad. The devices udev marks as
// joysticks (JoystickDiscovery) are opened read-only and non-blocking, also ones plugged in later
// (inotify on the device folder and on udev's database, where a new device's entry and access
// rights arrive after its node); a device that cannot be opened is skipped until the next change.
//
// Nothing here wakes anyone while no gamepad sends anything: the caller watches one descriptor
// (an epoll set of the devices and the folder watches) and calls Process when it is readable.
// Single-threaded: construction, Process, Idle and destruction on one thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/input/InputEventReader.h"
#include "platform/input/JoystickDiscovery.h"

namespace norvaly::platform {

class JoystickActivity {
  public:
    explicit JoystickActivity(InputPaths paths = {});
    ~JoystickActivity();
    JoystickActivity(const JoystickActivity&) = delete;
    JoystickActivity& operator=(const JoystickActivity&) = delete;

    // Readable when a device or a watched folder has news; -1 when none could be made.
    int Descriptor() const { return epoll_; }

    // Takes in, without waiting, what has come: events (activity at `now`), devices that came or went.
    void Process(std::uint32_t now);

    // `sessionIdleMs`, or the time since the last joystick activity when that is shorter.
    std::uint32_t Idle(std::uint32_t now, std::uint32_t sessionIdleMs);

    std::size_t OpenDevices() const { return devices_.size(); }

  private:
    struct Device {
        int Fd = -1;
        std::unique_ptr<InputEventReader> Reader;
    };

    void Rescan();
    void Open(const std::string& name);
    void Close(std::map<std::string, Device>::iterator device);
    void DrainWatches();

    const InputPaths paths_;
    int epoll_ = -1;
    int inotify_ = -1;
    std::map<std::string, Device> devices_;  // by node name
    std::optional<std::uint32_t> lastActivity_;
};

}  // namespace norvaly::platform
