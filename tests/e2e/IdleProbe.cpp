// Reads the session's idle time through the program's own X11 source, once per line on stdin:
// prints "<available 0|1> <idle ms>". Lets the end-to-end tests watch the session layer.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/core/Tick.h"
#include "platform/idle/LastInput.h"
#include "platform/x11/X11LastInput.h"

int main() {
    namespace platform = norvaly::platform;
    platform::SystemTickCounter ticks;
    platform::X11LastInput source(platform::OpenX11Display(), ticks);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("%d %u\n", source.Available() ? 1 : 0, platform::IdleMilliseconds(source, ticks));
        std::fflush(stdout);
    }
    return 0;
}
