#pragma once
// The operating-system services the settings window uses, handed in by the program entry
// (or by a test). Empty functions mean "use the real one" where the window can make it itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/logind/PowerOffRequest.h"

namespace norvaly {

class CountdownNotification;

namespace platform {
class IdleHoldOff;
class PauseHoldOff;
class SoundSystem;
struct IdleWatch;
}  // namespace platform

struct AppServices {
    std::string ExePath;                              // real path of the running executable
    std::function<std::uint32_t()> IdleMilliseconds;  // time since the last input; 0 when unknown
    bool IdleTimeAvailable = true;                    // false: no trustworthy idle source in this session
    std::function<std::uint32_t()> TickCount;         // the monotonic clock in ms; empty: MonotonicTicks
    // Readable when the idle source has news for its next reading (LastInputSource's
    // NewsDescriptor); -1: none.
    int IdleNewsDescriptor = -1;
    // Asks the idle source to make that descriptor readable when the idle time crosses the marks
    // given (LastInputSource::Watch); true when it will. Empty or false: the timer reads by itself.
    std::function<bool(const platform::IdleWatch&)> WatchIdle;
    // The reading answers one query late (Mutter's asynchronous one), so a long sleep is followed by
    // a tick at the tick rate to read it fresh. False where a reading is current.
    bool IdleReadingLags = true;
    // Whether the idleness just read is true now (LastInputSource's ConfirmIdle), asked before
    // the countdown and before power-off. Empty: the reading is trusted.
    std::function<bool()> ConfirmIdle;
    // What holds power-off off (the idle time above already reads 0 while it holds), not owned;
    // it must outlive the window. nullptr: nothing to show.
    platform::IdleHoldOff* HoldOff = nullptr;
    // The user's pause, one of the holds above (not owned, outlives the window); nullptr: no pause
    // entries in the tray menu.
    platform::PauseHoldOff* Pause = nullptr;
    std::function<void()> PowerOff;                            // the power-off request
    std::function<void()> WithdrawPowerOff;                    // the user is back: drop what is not yet sent
    // logind's answer to the last request, once (PowerOffRequest::TakeAnswer); empty: none ever comes.
    std::function<std::optional<platform::PowerOffAnswer>()> TakePowerOffAnswer;
    std::function<void(const std::string& target)> ShellOpen;  // open a file, URL or mailto: link
    // The alarm's sound system, not owned; it must outlive the window. nullptr: the sound output
    // makes its own ALSA system.
    platform::SoundSystem* Sound = nullptr;
    // The countdown's notification, not owned; it must outlive the window. nullptr: none.
    CountdownNotification* Notification = nullptr;
};

}  // namespace norvaly
