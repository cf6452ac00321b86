#pragma once
// Follows the Inhibit and UnInhibit calls that players address to a screen-saver service that
// offers no way to ask it (xscreensaver-systemd owns org.freedesktop.ScreenSaver and keeps what it
// is told to itself).
//
// A worker thread of its own, on a private connection to the session bus, looks who owns the
// name when it connects and whenever the bus announces a new owner (NameOwnerChanged; it sleeps
// in between); when it is someone other than this program, the connection becomes a monitor
// (BecomeMonitor) for the service's interface, the owner's replies and errors, and the bus's
// NameOwnerChanged. An Inhibit whose reply carries a cookie holds until that caller's UnInhibit
// of it or until the caller leaves the bus; all holds end when the owner changes or the monitor
// connection is lost. What it cannot see: inhibitions taken before it began to watch. The caller
// only reads the current list and never waits for the bus. Where this program's own service owns
// the name and the caller wants to know, the monitor watches who asks the bus for the name instead
// (RequestName: a desktop's service queueing for it), which the bus announces in no other way.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvaly::platform::dbus {

struct WatchedInhibition {
    std::string Application, Reason;  // as the caller gave them
    bool operator==(const WatchedInhibition&) const = default;
};

namespace detail {
struct ScreenSaverCallState;  // shared by the worker and the caller; the worker may outlive the caller
}

class ScreenSaverCallWatch {
  public:
    // A look at the owner that got no answer in time is made again this much later.
    static constexpr std::chrono::milliseconds kOwnerRetry{5000};
    // A bus peer cannot grow the tables without bound.
    static constexpr std::size_t kMostInhibitions = 256;

    // `busAddress`: the session bus. `ownName`: this program's unique name there (its own service
    // is never watched). `onChange` runs on the worker thread, with the watch's lock held, when the
    // list changes: it may only hand the news on. Never called once the destructor has begun.
    // `onNameNews` (worker thread, the same rules as `onChange`): someone asked the bus for the name
    // our own service owns, or that watch began or ended (OwnNameWatched). Empty: our own service
    // is not watched at all.
    ScreenSaverCallWatch(std::string busAddress, std::string ownName, std::function<void()> onChange,
                         std::chrono::milliseconds ownerRetry = kOwnerRetry, std::function<void()> onNameNews = {});
    // Returns within about half a second whatever the bus does.
    ~ScreenSaverCallWatch();
    ScreenSaverCallWatch(const ScreenSaverCallWatch&) = delete;
    ScreenSaverCallWatch& operator=(const ScreenSaverCallWatch&) = delete;

    std::vector<WatchedInhibition> Current() const;
    // Whether the monitor is in place now (for tests, which must not call before it is).
    bool Watching() const;
    // Whether who asks for the name our own service owns is watched now.
    bool OwnNameWatched() const;
    // How often it has looked who owns the name (for tests).
    int OwnerLooks() const;

  private:
    std::shared_ptr<detail::ScreenSaverCallState> shared_;
    std::thread worker_;
};

}  // namespace norvaly::platform::dbus
