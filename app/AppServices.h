#pragma once
// The operating-system services the settings window uses, handed in by the program entry
// (or by a test). Empty functions mean "use the real one" where the window can make it itself.
#include <cstdint>
#include <functional>
#include <string>

namespace norvaly {

class CountdownNotification;

namespace platform {
class IdleHoldOff;
class SoundSystem;
}  // namespace platform

struct AppServices {
    std::string ExePath;                              // real path of the running executable
    std::function<std::uint32_t()> IdleMilliseconds;  // time since the last input; 0 when unknown
    bool IdleTimeAvailable = true;                    // false: no trustworthy idle source in this session
    std::function<std::uint32_t()> TickCount;         // the monotonic clock in ms; empty: GetTickCount
    // Readable when the idle source has news for its next reading (LastInputSource's
    // NewsDescriptor); -1: none.
    int IdleNewsDescriptor = -1;
    // The reading answers one query late (Mutter's asynchronous one), so a long sleep is followed by
    // a tick at the tick rate to read it fresh. False where a reading is current.
    bool IdleReadingLags = true;
    // What holds power-off off (the idle time above already reads 0 while it holds), not owned;
    // it must outlive the window. nullptr: nothing to show.
    platform::IdleHoldOff* HoldOff = nullptr;
    std::function<void()> PowerOff;                            // the exit-session request
    std::function<void()> WithdrawPowerOff;                    // the user is back: drop what is not yet sent
    std::function<void(const std::string& target)> ShellOpen;  // open a file, URL or mailto: link
    // The alarm's sound system, not owned; it must outlive the window. nullptr: the sound output
    // makes its own ALSA system.
    platform::SoundSystem* Sound = nullptr;
    // The countdown's notification, not owned; it must outlive the window. nullptr: none.
    CountdownNotification* Notification = nullptr;
};

}  // namespace norvaly
