#pragma once
// The hold-off of the Inhibit calls players make to a screen-saver service that cannot be asked
// (xscreensaver-systemd), as a ScreenSaverCallWatch follows them off the main thread.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/dbus/ScreenSaverCallWatch.h"
#include "platform/idle/IdleHoldOff.h"

namespace norvaly::platform {

class ScreenSaverCallsInhibitor final : public IdleInhibitor {
  public:
    // `busAddress`: the session bus; `ownName`: this program's unique name on it.
    // `onNameNews` (main thread): our own service's name was asked for, or whether that is watched
    // changed (its argument); empty: not watched.
    ScreenSaverCallsInhibitor(std::string busAddress, std::string ownName,
                              std::chrono::milliseconds ownerRetry = dbus::ScreenSaverCallWatch::kOwnerRetry,
                              std::function<void(bool ownNameWatched)> onNameNews = {});
    ~ScreenSaverCallsInhibitor() override;

    IdleInhibition Current(std::uint32_t now) const override;
    bool Watching() const { return watch_->Watching(); }
    int OwnerLooks() const { return watch_->OwnerLooks(); }
    bool OwnNameWatched() const { return watch_->OwnNameWatched(); }

  private:
    std::function<void(bool)> onNameNews_;
    QObject mainThread_;  // the worker's news is posted here; outlives watch_
    std::unique_ptr<dbus::ScreenSaverCallWatch> watch_;
};

}  // namespace norvaly::platform
