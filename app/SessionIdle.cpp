#include "app/SessionIdle.h"

#include <utility>

#include "platform/desktop/DBusIdleInhibitors.h"
#include "platform/desktop/SessionIdleSourceFactory.h"
#include "platform/idle/LastInput.h"
#include "platform/x11/X11LastInput.h"
#include "platform/x11/X11SyncLastInput.h"

namespace norvaly {

namespace {

// The X screen saver is trusted only in an X11 session; on Wayland it would miss input to native
// windows. Without a trustworthy source the idle time reads 0.
platform::ChosenIdleSource ChooseSource(platform::TickCounter& ticks, platform::X11DisplayPtr display) {
    platform::SessionIdleSourceFactory sources(
        ticks, [&]() -> std::unique_ptr<platform::LastInputSource> {
            // SYNC's IDLETIME alarms let the watch sleep until something happens; servers
            // without them are asked through the screen saver extension at each tick.
            if (auto alarms = platform::X11SyncLastInput::Open(display, ticks)) {
                return alarms;
            }
            auto x11 = std::make_unique<platform::X11LastInput>(std::move(display), ticks);
            if (!x11->Available()) {
                return nullptr;
            }
            return x11;
        });
    return platform::ChooseIdleSource(platform::SessionEnvironment::FromProcess(), sources);
}

}  // namespace

SessionIdle::SessionIdle(platform::TickCounter& ticks, platform::X11DisplayPtr display, std::uint32_t pauseSeconds)
    : ticks_(ticks),
      idle_(ChooseSource(ticks, std::move(display))),
      // While the desktop is asked to stay awake (logind, GNOME, KDE/Xfce) the idle time reads 0.
      holdOff_(platform::OpenDesktopHoldOff(ticks)) {
    auto pause = std::make_unique<platform::PauseHoldOff>(ticks);
    pause_ = pause.get();
    holdOff_->Add(std::move(pause));
    pause_->Start(pauseSeconds * 1000);
    // What the source's own checks find (a Wayland inhibitor that came after its notification idled).
    if (auto found = idle_.Source->OpenInhibitor()) {
        holdOff_->Add(std::move(found));
    }
    // A game played with a gamepad is input the session's idle time does not see. Its devices
    // wake the loop only when they send something; each reading takes in what has come.
    if (joysticks_.Descriptor() >= 0) {
        joystickNews_ = std::make_unique<QSocketNotifier>(joysticks_.Descriptor(), QSocketNotifier::Read);
        QObject::connect(joystickNews_.get(), &QSocketNotifier::activated, [this] { joysticks_.Process(ticks_.Now()); });
    }
}

// What the watch marks on the source's counter follows from what the gamepads and the hold-off
// kept the reading behind it.
std::uint32_t SessionIdle::Read() {
    joysticks_.Process(ticks_.Now());
    const std::uint32_t sourceMs = platform::IdleMilliseconds(*idle_.Source, ticks_);
    return heldReading_.Take(sourceMs, holdOff_->Apply(joysticks_.Idle(ticks_.Now(), sourceMs)));
}

void SessionIdle::Fill(AppServices& services) {
    // Asked from the start of the last minute on: the hold-off's peers make sure of their answers.
    services.ConfirmIdle = [this] {
        holdOff_->Freshen();
        return idle_.Source->ConfirmIdle();
    };
    services.WatchIdle = [this](const platform::IdleWatch& watch) {
        return !heldReading_.Holding() && idle_.Source->Watch(heldReading_.OnSource(watch));
    };
    services.IdleMilliseconds = [this] { return Read(); };
    services.IdleTimeAvailable = idle_.Available();
    services.TickCount = [this] { return ticks_.Now(); };
    services.IdleNewsDescriptor = idle_.Source->NewsDescriptor();
    services.IdleReadingLags = idle_.Kind == platform::IdleSourceKind::MutterIdleMonitor;
    services.HoldOff = holdOff_.get();
    services.Pause = pause_;
}

}  // namespace norvaly
