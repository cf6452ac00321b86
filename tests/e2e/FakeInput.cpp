// Sends input through KWin's fake-input protocol, the way the compositor takes it from a real
// device (XTEST into XWayland would not reach the compositor). Each argument is one action:
//   key:CODE  down:CODE  up:CODE   an evdev key code, pressed and released / pressed / released
//   move:X,Y                       the pointer to X, Y (absolute, compositor coordinates)
//   click:BUTTON                   an evdev button code (272 = left), pressed and released
// Exits 0 once the compositor has taken every request (a round trip), 1 on any failure.
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;

struct Globals {
    org_kde_kwin_fake_input* fakeInput = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        globals.fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

bool Send(org_kde_kwin_fake_input* input, const std::string& action) {
    const auto colon = action.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string verb = action.substr(0, colon);
    const std::string value = action.substr(colon + 1);
    char* end = nullptr;
    const unsigned long first = std::strtoul(value.c_str(), &end, 10);
    const auto code = static_cast<std::uint32_t>(first);
    if (verb == "key" && *end == '\0') {
        org_kde_kwin_fake_input_keyboard_key(input, code, kPressed);
        org_kde_kwin_fake_input_keyboard_key(input, code, kReleased);
    } else if (verb == "down" && *end == '\0') {
        org_kde_kwin_fake_input_keyboard_key(input, code, kPressed);
    } else if (verb == "up" && *end == '\0') {
        org_kde_kwin_fake_input_keyboard_key(input, code, kReleased);
    } else if (verb == "click" && *end == '\0') {
        org_kde_kwin_fake_input_button(input, code, kPressed);
        org_kde_kwin_fake_input_button(input, code, kReleased);
    } else if (verb == "move" && *end == ',') {
        const unsigned long second = std::strtoul(end + 1, &end, 10);
        if (*end != '\0') {
            return false;
        }
        org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_int(static_cast<int>(first)),
                                                        wl_fixed_from_int(static_cast<int>(second)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake input: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    int status = 0;
    if (wl_display_roundtrip(display) < 0 || !globals.fakeInput) {
        std::fprintf(stderr, "fake input: the compositor offers no org_kde_kwin_fake_input v4\n");
        status = 1;
    } else {
        org_kde_kwin_fake_input_authenticate(globals.fakeInput, "norvaly tests", "end-to-end input");
        for (int i = 1; i < argc && status == 0; ++i) {
            if (!Send(globals.fakeInput, argv[i])) {
                std::fprintf(stderr, "fake input: bad action %s\n", argv[i]);
                status = 1;
            }
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "fake input: the connection broke\n");
            status = 1;
        }
        org_kde_kwin_fake_input_destroy(globals.fakeInput);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
