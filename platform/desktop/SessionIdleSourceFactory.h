#pragma once
// Opens the real idle sources of the session the program runs in (for ChooseIdleSource).
#include <functional>
#include <memory>

#include "platform/core/Tick.h"
#include "platform/idle/IdleSourceChooser.h"

namespace norvaly::platform {

class SessionIdleSourceFactory final : public IdleSourceFactory {
  public:
    using Opener = std::function<std::unique_ptr<LastInputSource>()>;

    // `ticks` must outlive every source opened. The X11 source comes from `openXScreenSaver`
    // (null when the caller has none).
    SessionIdleSourceFactory(TickCounter& ticks, Opener openXScreenSaver);

    std::unique_ptr<LastInputSource> OpenXScreenSaver() override;
    // Only on a session bus that already exists: a bus auto-launched for us cannot host Mutter.
    std::unique_ptr<LastInputSource> OpenMutterIdleMonitor() override;
    std::unique_ptr<LastInputSource> OpenExtIdleNotify() override;
    std::unique_ptr<LastInputSource> OpenKdeIdle() override;

  private:
    TickCounter& ticks_;
    Opener openXScreenSaver_;
};

}  // namespace norvaly::platform
