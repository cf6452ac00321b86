#pragma once
// Which event devices are joysticks or gamepads, as udev has classified them
// (ID_INPUT_JOYSTICK=1 in its database); keyboards, mice and touchpads never are, even a device
// that claims both. The places looked at are parameters, so tests can lay out a tree of their own.
#include <string>
#include <vector>

namespace norvaly::platform {

struct InputPaths {
    std::string Devices = "/dev/input";        // the eventN nodes
    std::string SysClass = "/sys/class/input";  // eventN/dev: "MAJOR:MINOR"
    std::string UdevData = "/run/udev/data";    // cMAJOR:MINOR: udev's properties of the device
};

// Whether `name` is an event node's name: "event" and decimal digits, nothing else.
bool IsEventNodeName(const std::string& name);

// The event nodes' names in `paths.Devices`, in no particular order.
std::vector<std::string> EventNodeNames(const InputPaths& paths);

// Whether udev marks the event node `name` as a joystick and as nothing the session already sees.
bool IsJoystick(const InputPaths& paths, const std::string& name);

}  // namespace norvaly::platform
