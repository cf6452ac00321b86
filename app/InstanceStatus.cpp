/*
 * Builds the status report as text from a record alone, and orders version strings. The report
 * grows line by line, with the pause's end going through the time-of-day helper; the version
 * comparison shares nothing with it. No function keeps state between calls.
 */
#include "app/InstanceStatus.h"

#include <algorithm>
#include <ctime>

namespace norvaly {

std::string LocalTimeOfDay(std::int64_t secondsSinceEpoch) {
    const auto when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // Fails when the year does not fit std::tm; the report then still gets a printable text.
    if (localtime_r(&when, &local) == nullptr) {
        return "?";
    }
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

std::string StatusText(const InstanceStatus& s) {
    std::string out = "Norvaly " + s.Version + " is running (process " + std::to_string(s.Pid) +
                      ", display " + s.Display + ").\n";
    out += s.PeriodMinutes == 0 ? std::string("Power off: never\n")
                                : "Power off: after " + std::to_string(s.PeriodMinutes) + " minutes idle\n";
    if (!s.IdleTimeAvailable) {
        out += "Idle time: cannot be measured on this desktop, so Norvaly will not power off\n";
    } else {
        out += "Idle time: " + std::to_string(s.IdleSeconds / 60) + " min " +
               std::to_string(s.IdleSeconds % 60) + " s\n";
    }
    if (!s.HeldOff) {
        out += "Held off: no\n";
    } else if (s.Holders.empty()) {
        out += "Held off: a program asks the desktop to stay awake\n";
    } else {
        std::string names;
        for (const std::string& holder : s.Holders) {
            names += (names.empty() ? "" : ", ") + holder;
        }
        out += "Held off: " + names + "\n";
    }
    out += s.PausedUntil != 0 ? "Paused until " + LocalTimeOfDay(s.PausedUntil) + "\n"
                              : std::string("Not paused\n");
    return out;
}

int CompareVersions(std::string_view a, std::string_view b) {
    const auto part = [](std::string_view& text) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Capped after each digit, so a long run of digits cannot overflow; two parts beyond
            // 2^30 compare as equal.
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), 1u << 30);
            ++i;
        }
        if (i < text.size() && text[i] == '.') {
            text.remove_prefix(i + 1);
        } else {
            // Whatever follows the suffix is dropped too, so "2.1~rc1" equals "2.1".
            text = {};  // a suffix ("~rc1") or the end
        }
        return value;
    };
    // Each pass shortens any text still left, so the loop ends; a used-up one yields 0. "2.10" and
    // "2.9" tie at 2, then 10 > 9 gives 1.
    while (!a.empty() || !b.empty()) {
        const std::uint64_t x = part(a), y = part(b);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace norvaly
