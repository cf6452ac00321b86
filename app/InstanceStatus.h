#pragma once
// What the running instance tells a `--status` or a newer start about itself, and how the
// command line prints it. No Qt: the command-line side reads it with libdbus.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvaly {

struct InstanceStatus {
    std::string Version;
    std::uint32_t Pid = 0;
    std::string Display;             // the session key of its X display (":1")
    std::int32_t PeriodMinutes = 0;  // 0: "Never"
    bool IdleTimeAvailable = true;
    std::uint32_t IdleSeconds = 0;  // as power-off sees it: 0 while held off or paused
    bool HeldOff = false;           // by the desktop (a program asks it to stay awake)
    std::vector<std::string> Holders;
    std::int64_t PausedUntil = 0;  // the pause's end in seconds since the epoch; 0: no pause

    bool operator==(const InstanceStatus&) const = default;
};

// The lines `--status` prints, each ending with a newline; times of day in local time.
std::string StatusText(const InstanceStatus& status);

// "HH:MM" of a moment in local time.
std::string LocalTimeOfDay(std::int64_t secondsSinceEpoch);

// Compares dotted version numbers ("2.10" > "2.9"; a missing part counts as 0, anything that is
// not a digit ends a part): <0, 0, >0.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace norvaly
