#pragma once
// NativeEvents: turns the X events meant for one window into that window's messages: the key
// presses of its hot keys (WM_HOTKEY) and the client message by which a second start of the
// program wakes the running one (WM_APP).
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/x11/HotKey.h"
#include "platform/x11/WindowMessages.h"

#include <xcb/xcb.h>

class QWidget;

namespace norvaly::platform {

struct TMessage {
    std::uint32_t Msg = 0;
    std::uint64_t WParam = 0;
    std::int64_t LParam = 0;
    std::int64_t Result = 0;
};

// What a window's X events are matched against.
struct NativeEventTargets {
    std::uint32_t Window = 0;          // the window client messages must be sent to
    std::uint32_t Root = 0;            // where the hot keys are grabbed
    std::uint32_t AppMessageAtom = 0;  // 0: no client message is recognised
    std::vector<HotKeyGrab> HotKeys;
};

// The message an X event stands for, or nullopt. A hot key gives WM_HOTKEY with the hot key's
// id in WParam and its modifiers (low word) and virtual key (high word) in LParam; the lock
// keys do not matter.
std::optional<TMessage> TranslateNativeEvent(const xcb_generic_event_t& event,
                                             const NativeEventTargets& targets);

class NativeEvents : public QAbstractNativeEventFilter {
  public:
    using Handler = std::function<void(TMessage&)>;

    // Watches the application's X events for `window` (created natively here) and hands each
    // message to `handler` on the main thread.
    NativeEvents(QWidget& window, Handler handler);
    ~NativeEvents() override;
    NativeEvents(const NativeEvents&) = delete;
    NativeEvents& operator=(const NativeEvents&) = delete;

    // RegisterHotKey for the window; see GlobalHotKeys::Register.
    bool RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    QWidget& window_;
    Handler handler_;
    GlobalHotKeys hotKeys_;
    NativeEventTargets targets_;
};

}  // namespace norvaly::platform
