#include "platform/desktop/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace norvaly::platform {

bool SessionBusExists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    // The per-user bus of systemd, which libdbus finds without the variable.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir == nullptr || *runtimeDir == '\0') {
        return false;
    }
    struct stat info {};
    return stat((std::string(runtimeDir) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return address;
    }
    if (!SessionBusExists()) {
        return {};
    }
    return std::string("unix:path=") + std::getenv("XDG_RUNTIME_DIR") + "/bus";
}

}  // namespace norvaly::platform
