#pragma once
// The operating-system services the settings window uses, handed in by the program entry.
#include <cstdint>
#include <functional>
#include <string>

namespace norvaly {

struct AppServices {
    std::string ExePath;                            // real path of the running executable
    std::function<std::uint32_t()> IdleMilliseconds;  // time since the last input; 0 when unknown
    std::function<void()> PowerOff;                 // the exit-session request
};

}  // namespace norvaly
