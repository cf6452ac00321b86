/*
 * Reads the session's environment variables, builds an ordered list of candidate idle sources from
 * them and opens these one by one until one succeeds. The environment and the factory are both
 * passed in, so the choice itself touches neither the process environment nor a display.
 */
#include "platform/idle/IdleSourceChooser.h"

#include <cstdlib>
#include <vector>

namespace norvaly::platform {

namespace {

// An empty value counts as unset.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

const char* IdleSourceName(IdleSourceKind kind) {
    switch (kind) {
        case IdleSourceKind::XScreenSaver:
            return "X screen saver";
        case IdleSourceKind::MutterIdleMonitor:
            return "Mutter idle monitor";
        case IdleSourceKind::ExtIdleNotify:
            return "ext-idle-notify-v1";
        case IdleSourceKind::KdeIdle:
            return "org_kde_kwin_idle";
        case IdleSourceKind::Unavailable:
            break;
    }
    return "none";
}

SessionEnvironment SessionEnvironment::FromProcess() {
    SessionEnvironment env;
    if (const char* type = std::getenv("XDG_SESSION_TYPE")) {
        env.SessionType = type;
    }
    env.HasWaylandDisplay = IsSet("WAYLAND_DISPLAY");
    env.HasX11Display = IsSet("DISPLAY");
    return env;
}

ChosenIdleSource ChooseIdleSource(const SessionEnvironment& env, IdleSourceFactory& factory) {
    using Opener = std::unique_ptr<LastInputSource> (IdleSourceFactory::*)();
    // Holds a pointer to the factory method, not a source, so building the list opens nothing.
    struct Candidate {
        IdleSourceKind Kind;
        Opener Open;
    };
    std::vector<Candidate> candidates;
    // A console-started session says "tty" even when it runs X or a compositor, so only an
    // explicit "x11" overrides WAYLAND_DISPLAY.
    const bool wayland = env.SessionType == "wayland" || (env.SessionType != "x11" && env.HasWaylandDisplay);
    if (wayland) {
        candidates.push_back({IdleSourceKind::MutterIdleMonitor, &IdleSourceFactory::OpenMutterIdleMonitor});
        // Mutter is reached over the session bus and stays a candidate without WAYLAND_DISPLAY. A
        // "tty" session with both displays set gets Mutter, ext-idle-notify and KDE, and never
        // falls back to X.
        if (env.HasWaylandDisplay) {
            candidates.push_back({IdleSourceKind::ExtIdleNotify, &IdleSourceFactory::OpenExtIdleNotify});
            candidates.push_back({IdleSourceKind::KdeIdle, &IdleSourceFactory::OpenKdeIdle});
        }
    } else {
        if (env.HasX11Display) {
            candidates.push_back({IdleSourceKind::XScreenSaver, &IdleSourceFactory::OpenXScreenSaver});
        }
        candidates.push_back({IdleSourceKind::MutterIdleMonitor, &IdleSourceFactory::OpenMutterIdleMonitor});
    }
    for (const Candidate& candidate : candidates) {
        // A source that opened but is not returned would be destroyed here, so the loop leaves at
        // the first non-null one.
        if (auto source = (factory.*candidate.Open)()) {
            return {candidate.Kind, std::move(source)};
        }
    }
    // A real object instead of null keeps Source usable without a check; its failing reads make
    // the idle time 0.
    return {IdleSourceKind::Unavailable, std::make_unique<UnavailableIdleSource>()};
}

}  // namespace norvaly::platform
