/*
 * Grabs key combinations on the X root window and releases them again. Register turns a virtual
 * key into a key symbol and then a key code, turns MOD_* bits into an X mask, and records each
 * success in grabs_. The destructor walks that list to undo the same combinations. Both go through
 * Qt's own connection, because a grab belongs to the client that made it.
 */
#include "platform/x11/HotKey.h"

// Qt before Xlib: Xlib defines macros (Bool, Status) that Qt's headers use as names.
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace norvaly::platform {
namespace {

// Lock-key states a grab must also cover: none, Caps Lock, Num Lock (Mod2), both.
constexpr std::array<std::uint16_t, 4> kLockMasks = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

struct XConnection {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

// Qt's own X connection; empty on platforms without one.
XConnection QtConnection() {
    XConnection x;
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->display() == nullptr || x11->connection() == nullptr) {
        return x;
    }
    x.display = x11->display();
    x.connection = x11->connection();
    x.root = static_cast<xcb_window_t>(DefaultRootWindow(x.display));
    return x;
}

}  // namespace

std::uint16_t XModifiersOf(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & MOD_ALT) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & MOD_CONTROL) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & MOD_SHIFT) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & MOD_WIN) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

// The result is a plain offset into the lower-case letters: 0x53 ('S') gives 0x53 - 0x41 + 0x61 =
// 0x73 ('s').
std::uint32_t KeySymOfVirtualKey(std::uint32_t virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        return virtualKey - 'A' + 'a';  // XK_a..XK_z equal their ASCII codes
    }
    if (virtualKey >= '0' && virtualKey <= '9') {
        return virtualKey;  // XK_0..XK_9
    }
    return 0;
}

bool GlobalHotKeys::Register(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    const auto x = QtConnection();
    const auto keysym = KeySymOfVirtualKey(virtualKey);
    if (x.connection == nullptr || keysym == 0) {
        return false;
    }
    // Zero means the current keyboard mapping has no key that produces this symbol, so there is
    // nothing to grab.
    const auto keycode = static_cast<std::uint8_t>(XKeysymToKeycode(x.display, keysym));
    if (keycode == 0) {
        return false;
    }
    const auto base = XModifiersOf(modifiers);
    std::array<xcb_void_cookie_t, kLockMasks.size()> cookies{};
    for (std::size_t i = 0; i < kLockMasks.size(); ++i) {
        // A grab matches its modifier state exactly, hence one per lock state: Ctrl+Alt (0x0c) is
        // grabbed as 0x0c, 0x0e, 0x1c and 0x1e.
        cookies[i] = xcb_grab_key_checked(x.connection, 1, x.root, base | kLockMasks[i], keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    // The plain combination decides; a lock-key variant held by someone else only narrows it.
    bool ok = true;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // The reply is null on success; an error is allocated by xcb and must be freed here.
        if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookies[i])) {
            std::free(error);
            if (i == 0) {
                ok = false;
            }
        }
    }
    if (!ok) {
        // Some lock-key variants may have been granted although the plain one was refused, so all
        // four are given back.
        for (const auto lock : kLockMasks) {
            xcb_ungrab_key(x.connection, keycode, x.root, base | lock);
        }
        xcb_flush(x.connection);
        return false;
    }
    // The key code and mask are stored as grabbed, so that event matching and the later release
    // use the same values.
    grabs_.push_back(HotKeyGrab{id, modifiers, virtualKey, keycode, base});
    return true;
}

GlobalHotKeys::~GlobalHotKeys() {
    const auto x = QtConnection();
    if (x.connection == nullptr) {
        return;
    }
    for (const auto& grab : grabs_) {
        for (const auto lock : kLockMasks) {
            xcb_ungrab_key(x.connection, grab.KeyCode, x.root, grab.XModifiers | lock);
        }
    }
    xcb_flush(x.connection);
}

}  // namespace norvaly::platform
