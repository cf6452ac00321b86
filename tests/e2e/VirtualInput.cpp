// Sends input through a wlroots compositor's virtual keyboard and virtual pointer (sway), the way
// the compositor takes it from a real device. One keyboard with one US keymap lives as long as
// the helper: XWayland resets its keyboard when the seat's keyboard or keymap changes, and keys
// that arrive meanwhile are lost to X11 clients (as they are with a wtype per key).
// Reads one action per line on stdin and answers "ok" once the compositor has taken it (a round
// trip), or "error: ..." :
//   open                           set the devices up (so later keys meet a settled XWayland)
//   key:CODE  down:CODE  up:CODE   an evdev key code, pressed and released / pressed / released
//   move:X,Y,W,H                   the pointer to X, Y of a layout W x H pixels
//   click:BUTTON                   an evdev button code (272 = left), pressed and released
// Exits at the end of its input, 1 when the compositor cannot be reached.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat) {
        globals.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

std::uint32_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The US keymap as text, and the modifier bit of each modifier key.
struct Keymap {
    std::string text;
    std::uint32_t shift = 0, ctrl = 0, alt = 0, logo = 0;

    std::uint32_t ModifierOf(std::uint32_t code) const {
        switch (code) {
        case 42: case 54: return shift;   // KEY_LEFTSHIFT, KEY_RIGHTSHIFT
        case 29: case 97: return ctrl;    // KEY_LEFTCTRL, KEY_RIGHTCTRL
        case 56: case 100: return alt;    // KEY_LEFTALT, KEY_RIGHTALT
        case 125: case 126: return logo;  // KEY_LEFTMETA, KEY_RIGHTMETA
        default: return 0;
        }
    }
};

bool MakeKeymap(Keymap& keymap) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                     xkb_context_unref);
    if (!context) {
        return false;
    }
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> compiled(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    if (!compiled) {
        return false;
    }
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(compiled.get(),
                                                                              XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     std::free);
    if (!text) {
        return false;
    }
    keymap.text = text.get();
    const auto bit = [&](const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(compiled.get(), name);
        return index == XKB_MOD_INVALID ? 0u : 1u << index;
    };
    keymap.shift = bit(XKB_MOD_NAME_SHIFT);
    keymap.ctrl = bit(XKB_MOD_NAME_CTRL);
    keymap.alt = bit(XKB_MOD_NAME_ALT);
    keymap.logo = bit(XKB_MOD_NAME_LOGO);
    return true;
}

// Hands the keymap over in a memory file, as the protocol asks (size with the final NUL).
bool SendKeymap(zwp_virtual_keyboard_v1* keyboard, const std::string& text) {
    const int fd = memfd_create("norvaly-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::size_t size = text.size() + 1;
    bool written = static_cast<std::size_t>(write(fd, text.c_str(), size)) == size;
    if (written) {
        zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<std::uint32_t>(size));
    }
    close(fd);
    return written;
}

class Input {
  public:
    Input(wl_display& display, const Globals& globals, const Keymap& keymap)
        : display_(display), globals_(globals), keymap_(keymap) {}
    ~Input() {
        if (keyboard_) {
            zwp_virtual_keyboard_v1_destroy(keyboard_);
        }
        if (pointer_) {
            zwlr_virtual_pointer_v1_destroy(pointer_);
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool Do(const std::string& action) {
        if (action == "open") {
            return Keyboard() && Pointer();
        }
        const auto colon = action.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        const std::string verb = action.substr(0, colon);
        unsigned long values[4] = {};
        int count = 0;
        const char* at = action.c_str() + colon + 1;
        while (count < 4) {
            char* end = nullptr;
            values[count++] = std::strtoul(at, &end, 10);
            if (end == at || (*end != ',' && *end != '\0')) {
                return false;
            }
            if (*end == '\0') {
                break;
            }
            at = end + 1;
        }
        const auto code = static_cast<std::uint32_t>(values[0]);
        if (verb == "key" && count == 1) {
            return Key(code, kPressed) && Key(code, kReleased);
        }
        if (verb == "down" && count == 1) {
            return Key(code, kPressed);
        }
        if (verb == "up" && count == 1) {
            return Key(code, kReleased);
        }
        if (verb == "click" && count == 1) {
            return Button(code, kPressed) && Button(code, kReleased);
        }
        if (verb == "move" && count == 4 && Pointer()) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), static_cast<std::uint32_t>(values[0]),
                                                    static_cast<std::uint32_t>(values[1]),
                                                    static_cast<std::uint32_t>(values[2]),
                                                    static_cast<std::uint32_t>(values[3]));
            zwlr_virtual_pointer_v1_frame(pointer_);
            return true;
        }
        return false;
    }

  private:
    bool Keyboard() {
        if (!keyboard_ && globals_.keyboards && globals_.seat) {
            keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.keyboards, globals_.seat);
            // The compositor sets the new keyboard up on the seat before it takes keys from it.
            if (!SendKeymap(keyboard_, keymap_.text)) {
                return false;
            }
            zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
            if (wl_display_roundtrip(&display_) < 0) {
                return false;
            }
        }
        return keyboard_ != nullptr;
    }

    bool Pointer() {
        if (!pointer_ && globals_.pointers) {
            pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals_.pointers, globals_.seat);
        }
        return pointer_ != nullptr;
    }

    bool Key(std::uint32_t code, std::uint32_t state) {
        if (!Keyboard()) {
            return false;
        }
        zwp_virtual_keyboard_v1_key(keyboard_, NowMs(), code, state);
        // The compositor takes modifiers from the client, not from its keys.
        if (const std::uint32_t bit = keymap_.ModifierOf(code)) {
            depressed_ = state == kPressed ? depressed_ | bit : depressed_ & ~bit;
            zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed_, 0, 0, 0);
        }
        return true;
    }

    bool Button(std::uint32_t code, std::uint32_t state) {
        if (!Pointer()) {
            return false;
        }
        zwlr_virtual_pointer_v1_button(pointer_, NowMs(), code, state);
        zwlr_virtual_pointer_v1_frame(pointer_);
        return true;
    }

    wl_display& display_;
    const Globals& globals_;
    const Keymap& keymap_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    std::uint32_t depressed_ = 0;
};

}  // namespace

int main() {
    Keymap keymap;
    if (!MakeKeymap(keymap)) {
        std::fprintf(stderr, "virtual input: no US keymap from xkbcommon\n");
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual input: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    int status = 0;
    if (wl_display_roundtrip(display) < 0 || !globals.seat) {
        std::fprintf(stderr, "virtual input: the compositor offers no seat\n");
        status = 1;
    } else {
        Input input(*display, globals, keymap);
        std::string action;
        while (status == 0 && std::getline(std::cin, action)) {
            const bool done = input.Do(action);
            if (wl_display_roundtrip(display) < 0) {
                std::printf("error: the connection broke\n");
                status = 1;
            } else {
                std::printf(done ? "ok\n" : "error: cannot do %s here\n", action.c_str());
            }
            std::fflush(stdout);
        }
    }
    if (globals.keyboards) {
        zwp_virtual_keyboard_manager_v1_destroy(globals.keyboards);
    }
    if (globals.pointers) {
        zwlr_virtual_pointer_manager_v1_destroy(globals.pointers);
    }
    if (globals.seat) {
        wl_seat_destroy(globals.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
