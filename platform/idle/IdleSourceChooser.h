#pragma once
// Picks, once at start, where the idle time comes from in the session the program runs in.
// On Wayland the X screen-saver counter seen through XWayland only counts input to X11
// windows, so it is never used there: a user typing in a native window would look idle.
#include <memory>
#include <string>

#include "platform/idle/LastInput.h"

namespace norvaly::platform {

enum class IdleSourceKind {
    XScreenSaver,       // X11 session: the MIT-SCREEN-SAVER extension
    MutterIdleMonitor,  // GNOME: org.gnome.Mutter.IdleMonitor on the session bus
    ExtIdleNotify,      // Wayland: ext-idle-notify-v1
    KdeIdle,            // Wayland: org_kde_kwin_idle (KDE Plasma, wlroots compositors)
    Unavailable,        // nothing trustworthy: idle time reads 0, the program never powers off
};

const char* IdleSourceName(IdleSourceKind kind);

// The variables that say what kind of session this is.
struct SessionEnvironment {
    std::string SessionType;         // XDG_SESSION_TYPE ("x11", "wayland", "tty", ... or empty)
    bool HasWaylandDisplay = false;  // WAYLAND_DISPLAY is set and not empty
    bool HasX11Display = false;      // DISPLAY is set and not empty

    static SessionEnvironment FromProcess();
};

// Opens each kind of source; null when the session does not offer it or it does not answer.
// The program opens the real ones; tests hand in fakes.
class IdleSourceFactory {
  public:
    virtual ~IdleSourceFactory() = default;
    virtual std::unique_ptr<LastInputSource> OpenXScreenSaver() = 0;
    virtual std::unique_ptr<LastInputSource> OpenMutterIdleMonitor() = 0;
    virtual std::unique_ptr<LastInputSource> OpenExtIdleNotify() = 0;
    virtual std::unique_ptr<LastInputSource> OpenKdeIdle() = 0;
};

// The source of a session without one: every read fails, so IdleMilliseconds gives 0.
class UnavailableIdleSource final : public LastInputSource {
  public:
    bool GetLastInputInfo(std::uint32_t&) override { return false; }
};

struct ChosenIdleSource {
    IdleSourceKind Kind = IdleSourceKind::Unavailable;
    std::unique_ptr<LastInputSource> Source;  // never null

    bool Available() const { return Kind != IdleSourceKind::Unavailable; }
};

// Wayland session (XDG_SESSION_TYPE "wayland", or not "x11" with WAYLAND_DISPLAY set):
// Mutter, then ext-idle-notify-v1, then org_kde_kwin_idle. Otherwise, with DISPLAY set,
// the X screen saver, then Mutter (GNOME on Xorg). Only the sources the decision needs are
// opened, in that order; the first that opens wins.
ChosenIdleSource ChooseIdleSource(const SessionEnvironment& env, IdleSourceFactory& factory);

}  // namespace norvaly::platform
