/*
 * Finds event nodes by name and decides from udev's database which of them are joysticks.
 * IsJoystick goes from the node name to its device number in sysfs, and from that number to the
 * udev entry whose property lines settle the matter. A file that cannot be read gives empty text,
 * which ends in "not a joystick" rather than an error.
 */
#include "platform/input/JoystickDiscovery.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/core/RegularFile.h"

namespace norvaly::platform {

namespace {

// udev's database entries are a few hundred bytes; anything beyond this is not one.
constexpr std::size_t kLongestFile = 64 * 1024;

// A small file's text, read without blocking; empty when it cannot be read.
std::string SmallFile(const std::string& path) { return ReadRegularFile(path, kLongestFile - 1).Text; }

// Ten digits are enough for a 32-bit number. As only digits pass, text checked here cannot bring a
// slash or dots into a path built from it.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsEventNodeName(const std::string& name) {
    return name.size() > 5 && name.compare(0, 5, "event") == 0 && AllDigits(std::string_view(name).substr(5));
}

std::vector<std::string> EventNodeNames(const InputPaths& paths) {
    std::vector<std::string> names;
    DIR* dir = opendir(paths.Devices.c_str());
    // A folder that cannot be opened looks the same as an empty one, so a rescan based on this
    // list closes the devices it had open.
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (IsEventNodeName(name)) {
            names.push_back(std::move(name));
        }
    }
    closedir(dir);
    return names;
}

bool IsJoystick(const InputPaths& paths, const std::string& name) {
    if (!IsEventNodeName(name)) {
        return false;
    }
    // For example "13:64" and a newline is trimmed to "13:64", and the entry read below is then
    // "c13:64" in the udev folder.
    std::string number = SmallFile(paths.SysClass + "/" + name + "/dev");
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    const auto colon = number.find(':');
    if (colon == std::string::npos || !AllDigits(std::string_view(number).substr(0, colon)) ||
        !AllDigits(std::string_view(number).substr(colon + 1))) {
        return false;
    }
    const std::string properties = SmallFile(paths.UdevData + "/c" + number);
    bool joystick = false;
    std::string_view rest = properties;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Without a newline `end` is npos and substr takes all that is left, so an unterminated
        // last line is still examined.
        const std::string_view line = rest.substr(0, end);
        if (line == "E:ID_INPUT_JOYSTICK=1") {
            joystick = true;
        } else if (line == "E:ID_INPUT_KEYBOARD=1" || line == "E:ID_INPUT_MOUSE=1" ||
                   line == "E:ID_INPUT_TOUCHPAD=1") {
            // Returns even when the joystick line came first, so the order of the properties does
            // not matter.
            return false;  // the session counts those itself; we never read them
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return joystick;
}

}  // namespace norvaly::platform
