#pragma once
// The idle reading the program acts on: the session's idle source, the desktop's hold-off with
// the user's pause among its peers, and the gamepads, joined into the services the window uses.
#include <QSocketNotifier>
#include <cstdint>
#include <memory>

#include "app/AppServices.h"
#include "platform/core/Tick.h"
#include "platform/idle/HeldIdleReading.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/idle/IdleSourceChooser.h"
#include "platform/idle/PauseHoldOff.h"
#include "platform/input/JoystickActivity.h"
#include "platform/x11/X11Display.h"

namespace norvaly {

class SessionIdle {
  public:
    // After the application object: Mutter is asked over QtDBus. The pause of `pauseSeconds`
    // (0: none) starts now, with the start that asked for it.
    SessionIdle(platform::TickCounter& ticks, platform::X11DisplayPtr display, std::uint32_t pauseSeconds);
    SessionIdle(const SessionIdle&) = delete;
    SessionIdle& operator=(const SessionIdle&) = delete;

    // Hands the window its idle reading, watch, confirmation and hold-off; they point into this
    // object, which outlives the window.
    void Fill(AppServices& services);

    std::uint32_t Read();
    bool Available() const { return idle_.Available(); }
    platform::IdleHoldOff& HoldOff() { return *holdOff_; }
    platform::PauseHoldOff& Pause() { return *pause_; }

  private:
    platform::TickCounter& ticks_;
    platform::ChosenIdleSource idle_;
    std::unique_ptr<platform::IdleHoldOff> holdOff_;
    platform::PauseHoldOff* pause_ = nullptr;  // one of holdOff_'s peers
    platform::JoystickActivity joysticks_;
    std::unique_ptr<QSocketNotifier> joystickNews_;
    platform::HeldIdleReading heldReading_;
};

}  // namespace norvaly
