/*
 * Filters the application's native X events and passes those meant for one window to its handler
 * as messages. The constructor collects what to match in targets_, RegisterHotKey adds the grabs,
 * and nativeEventFilter hands each event with those targets to TranslateNativeEvent. That function
 * keeps no state, so the matching depends only on its two arguments.
 */
#include "platform/x11/NativeEvents.h"

// Qt before Xlib: Xlib defines macros (Bool, Status) that Qt's headers use as names.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace norvaly::platform {
namespace {

// Lock keys and mouse buttons also set bits in an event's state; this mask drops them. Ctrl with
// Num Lock arrives as 0x14 and compares as 0x04.
constexpr std::uint16_t kHotKeyModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

}  // namespace

std::optional<TMessage> TranslateNativeEvent(const xcb_generic_event_t& event,
                                             const NativeEventTargets& targets) {
    // The top bit marks events sent by another client, as client messages are: 0xa1 becomes 0x21,
    // XCB_CLIENT_MESSAGE.
    switch (event.response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
            // Key presses reported for other windows are ordinary typing and stay with Qt.
            if (key.event != targets.Root) {
                return std::nullopt;
            }
            for (const auto& grab : targets.HotKeys) {
                if (grab.KeyCode == key.detail && (key.state & kHotKeyModifierMask) == grab.XModifiers) {
                    TMessage msg;
                    msg.Msg = WM_HOTKEY;
                    msg.WParam = static_cast<std::uint64_t>(static_cast<std::int64_t>(grab.Id));
                    // Ctrl+Alt+S gives 0x00530003: virtual key 0x53 above, MOD_ALT | MOD_CONTROL
                    // below.
                    msg.LParam = static_cast<std::int64_t>((grab.Modifiers & 0xFFFF) |
                                                           ((grab.VirtualKey & 0xFFFF) << 16));
                    return msg;
                }
            }
            return std::nullopt;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& client = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (targets.AppMessageAtom == 0 || client.type != targets.AppMessageAtom || client.format != 32 ||
                client.window != targets.Window || client.data.data32[0] != WM_APP) {
                return std::nullopt;
            }
            TMessage msg;
            msg.Msg = WM_APP;
            msg.WParam = client.data.data32[1];
            // The event carries unsigned 32-bit items; the cast restores the sign, so 0xffffffff
            // becomes -1.
            msg.LParam = static_cast<std::int32_t>(client.data.data32[2]);
            return msg;
        }
        default:
            return std::nullopt;
    }
}

NativeEvents::NativeEvents(QWidget& window, Handler handler) : window_(window), handler_(std::move(handler)) {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 != nullptr && x11->display() != nullptr && x11->connection() != nullptr) {
        xcb_connection_t* connection = x11->connection();
        // winId() creates the native window if there is none yet.
        targets_.Window = static_cast<std::uint32_t>(window_.winId());
        targets_.Root = static_cast<std::uint32_t>(DefaultRootWindow(x11->display()));
        const auto cookie = xcb_intern_atom(
            connection, 0, static_cast<std::uint16_t>(std::strlen(kPostedMessageAtom)), kPostedMessageAtom);
        // Without a reply the atom stays 0, which turns client messages off but leaves hot keys
        // working.
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
            targets_.AppMessageAtom = reply->atom;
            std::free(reply);
        }
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

NativeEvents::~NativeEvents() {
    // The application object may already be gone at shutdown, and there is then no filter list to
    // leave.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool NativeEvents::RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    if (!hotKeys_.Register(id, modifiers, virtualKey)) {
        return false;
    }
    // targets_ holds its own copy of the grabs, so it must be refreshed after every successful
    // registration.
    targets_.HotKeys = hotKeys_.Grabs();
    return true;
}

bool NativeEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    // Qt may have made a new native window since (a change of window flags does).
    targets_.Window = static_cast<std::uint32_t>(window_.internalWinId());
    auto msg = TranslateNativeEvent(*static_cast<const xcb_generic_event_t*>(message), targets_);
    if (!msg) {
        return false;
    }
    handler_(*msg);
    if (result != nullptr) {
        *result = static_cast<qintptr>(msg->Result);
    }
    // True ends the event's processing here, so Qt does not handle it as well.
    return true;
}

}  // namespace norvaly::platform
