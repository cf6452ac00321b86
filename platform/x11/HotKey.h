#pragma once
// Global hot keys: a key with modifiers that reaches this program whichever window has the
// focus. On X11 the key is grabbed on the root window of the application's own connection;
// the key presses then arrive with the application's other X events (see NativeEvents).
#include <cstdint>
#include <vector>

namespace norvaly::platform {

// Modifier bits of a hot key.
inline constexpr std::uint32_t MOD_ALT = 0x0001;
inline constexpr std::uint32_t MOD_CONTROL = 0x0002;
inline constexpr std::uint32_t MOD_SHIFT = 0x0004;
inline constexpr std::uint32_t MOD_WIN = 0x0008;

// The X modifier mask (Mod1 for Alt, Control, Shift, Mod4 for the Windows key) of MOD_* bits.
std::uint16_t XModifiersOf(std::uint32_t modifiers);
// The X key symbol of a virtual key: letters 'A'..'Z' (the lower-case symbol) and digits
// '0'..'9'; 0 for any other key.
std::uint32_t KeySymOfVirtualKey(std::uint32_t virtualKey);

// One registered hot key as the X server reports it.
struct HotKeyGrab {
    std::int32_t Id;
    std::uint32_t Modifiers;   // MOD_* bits
    std::uint32_t VirtualKey;  // e.g. 0x53 for S
    std::uint8_t KeyCode;      // X key code of the key
    std::uint16_t XModifiers;  // X modifier mask that must be held
};

// The hot keys of one window. Grabs end when this object goes.
class GlobalHotKeys {
  public:
    GlobalHotKeys() = default;
    ~GlobalHotKeys();
    GlobalHotKeys(const GlobalHotKeys&) = delete;
    GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

    // Grabs the key with its modifiers, and also with Caps Lock and Num Lock held, so the hot
    // key works whatever state the lock keys are in. False when there is no X display (e.g. the
    // offscreen platform), the key is unknown, or another client holds the key already.
    bool Register(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey);

    const std::vector<HotKeyGrab>& Grabs() const { return grabs_; }

  private:
    std::vector<HotKeyGrab> grabs_;
};

}  // namespace norvaly::platform
