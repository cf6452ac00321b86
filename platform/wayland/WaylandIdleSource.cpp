#include "platform/wayland/WaylandIdleSource.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ext-idle-notify-v1-client-protocol.h"
#include "org-kde-kwin-idle-client-protocol.h"
#include "platform/idle/IdleEventTracker.h"

namespace norvaly::platform {

namespace {

template <typename T, void (*Destroy)(T*)>
struct Destroyer {
    void operator()(T* object) const { Destroy(object); }
};
template <typename T, void (*Destroy)(T*)>
using WlPtr = std::unique_ptr<T, Destroyer<T, Destroy>>;

void DestroyKdeIdle(org_kde_kwin_idle* idle) {
    // Version 1 of the interface has no destructor request: forget the proxy only.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(idle));
}

void ReleaseSeat(wl_seat* seat) {
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat);
    } else {
        wl_seat_destroy(seat);
    }
}

// One idle notification and what its events said.
struct IdleNotification {
    IdleNotification(TickCounter& ticks, const std::uint32_t& sentAfter, std::uint32_t timeoutMs,
                     std::uint32_t createdAt)
        : Ticks(ticks), SentAfter(sentAfter), Tracker(timeoutMs), CreatedAt(createdAt) {}

    static void OnIdled(void* data) {
        auto* self = static_cast<IdleNotification*>(data);
        if (!self->Tracker.Idle()) {
            self->IdledAt = self->SentAfter;
        }
        self->Tracker.Idled(self->Ticks.Now());
    }
    static void OnResumed(void* data) { static_cast<IdleNotification*>(data)->Tracker.Resumed(); }

    TickCounter& Ticks;
    const std::uint32_t& SentAfter;  // the connection's previous pump: an event read now came after it
    IdleEventTracker Tracker;
    const std::uint32_t CreatedAt;
    // The earliest the current idled can have been sent: a reading that comes late (the program
    // was busy) makes the proof older, never fresher.
    std::uint32_t IdledAt = 0;
    bool Refuted = false;       // a probe that did not idle in time
    WlPtr<ext_idle_notification_v1, ext_idle_notification_v1_destroy> Ext;
    WlPtr<org_kde_kwin_idle_timeout, org_kde_kwin_idle_timeout_release> Kde;
};

}  // namespace

struct WaylandIdleSource::Connection {
    Connection(WaylandIdleProtocol protocol, TickCounter& ticks, std::uint32_t timeoutMs)
        : Protocol(protocol), Ticks(ticks), TimeoutMs(timeoutMs) {}

    bool Open(const std::string& displayName);
    std::unique_ptr<IdleNotification> Watch(std::uint32_t timeoutMs);
    bool Pump();
    void Judge(std::uint32_t now);
    bool Confirm();
    bool Held() const {
        return Main && Main->Tracker.Idle() && Probe && Probe->Refuted && !Probe->Tracker.Idle();
    }

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

    WaylandIdleProtocol Protocol;
    TickCounter& Ticks;
    const std::uint32_t TimeoutMs;
    bool Broken = false;
    std::optional<std::uint32_t> ProofAt;  // when the last probe idled
    std::uint32_t PumpedAt = 0, PumpedBefore = 0;

    // Declared in the order they are made: destroyed in reverse, the display last.
    WlPtr<wl_display, wl_display_disconnect> Display;
    WlPtr<wl_registry, wl_registry_destroy> Registry;
    WlPtr<wl_seat, ReleaseSeat> Seat;
    WlPtr<ext_idle_notifier_v1, ext_idle_notifier_v1_destroy> ExtNotifier;
    WlPtr<org_kde_kwin_idle, DestroyKdeIdle> KdeIdle;
    std::unique_ptr<IdleNotification> Main;
    std::unique_ptr<IdleNotification> Probe;
};

namespace {

const wl_registry_listener kRegistryListener = {
    .global = &WaylandIdleSource::Connection::OnGlobal,
    .global_remove = &WaylandIdleSource::Connection::OnGlobalRemove,
};

const ext_idle_notification_v1_listener kExtListener = {
    .idled = [](void* data, ext_idle_notification_v1*) { IdleNotification::OnIdled(data); },
    .resumed = [](void* data, ext_idle_notification_v1*) { IdleNotification::OnResumed(data); },
};

const org_kde_kwin_idle_timeout_listener kKdeListener = {
    .idle = [](void* data, org_kde_kwin_idle_timeout*) { IdleNotification::OnIdled(data); },
    .resumed = [](void* data, org_kde_kwin_idle_timeout*) { IdleNotification::OnResumed(data); },
};

// The hold a refuting probe stands for.
class WaylandApplicationHold final : public IdleInhibitor {
  public:
    explicit WaylandApplicationHold(const WaylandIdleSource::Connection& connection) : connection_(connection) {}
    IdleInhibition Current(std::uint32_t) const override;

  private:
    const WaylandIdleSource::Connection& connection_;
};

}  // namespace

void WaylandIdleSource::Connection::OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                                             const char* interface, std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        // The first seat is the user's; a second one (rare) is not watched.
        if (!self->Seat) {
            const std::uint32_t bindVersion = std::min<std::uint32_t>(version, WL_SEAT_RELEASE_SINCE_VERSION);
            self->Seat.reset(
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, bindVersion)));
        }
    } else if (self->Protocol == WaylandIdleProtocol::ExtIdleNotify &&
               std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        if (!self->ExtNotifier) {
            self->ExtNotifier.reset(static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1)));
        }
    } else if (self->Protocol == WaylandIdleProtocol::KdeIdle &&
               std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        if (!self->KdeIdle) {
            self->KdeIdle.reset(static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1)));
        }
    }
}

bool WaylandIdleSource::Connection::Open(const std::string& displayName) {
    Display.reset(wl_display_connect(displayName.empty() ? nullptr : displayName.c_str()));
    if (!Display) {
        return false;
    }
    Registry.reset(wl_display_get_registry(Display.get()));
    if (!Registry || wl_registry_add_listener(Registry.get(), &kRegistryListener, this) != 0) {
        return false;
    }
    if (wl_display_roundtrip(Display.get()) < 0 || !Seat) {
        return false;
    }
    Main = Watch(TimeoutMs);
    if (!Main) {
        return false;
    }
    // A second round trip shows that the compositor took the request without a protocol error.
    return wl_display_roundtrip(Display.get()) >= 0;
}

std::unique_ptr<IdleNotification> WaylandIdleSource::Connection::Watch(std::uint32_t timeoutMs) {
    auto notification = std::make_unique<IdleNotification>(Ticks, PumpedBefore, timeoutMs, Ticks.Now());
    if (Protocol == WaylandIdleProtocol::ExtIdleNotify) {
        if (!ExtNotifier) {
            return nullptr;
        }
        notification->Ext.reset(
            ext_idle_notifier_v1_get_idle_notification(ExtNotifier.get(), timeoutMs, Seat.get()));
        if (!notification->Ext ||
            ext_idle_notification_v1_add_listener(notification->Ext.get(), &kExtListener, notification.get())) {
            return nullptr;
        }
    } else {
        if (!KdeIdle) {
            return nullptr;
        }
        notification->Kde.reset(org_kde_kwin_idle_get_idle_timeout(KdeIdle.get(), Seat.get(), timeoutMs));
        if (!notification->Kde ||
            org_kde_kwin_idle_timeout_add_listener(notification->Kde.get(), &kKdeListener, notification.get())) {
            return nullptr;
        }
    }
    return notification;
}

bool WaylandIdleSource::Connection::Pump() {
    if (Broken) {
        return false;
    }
    PumpedBefore = PumpedAt;
    PumpedAt = Ticks.Now();
    wl_display* display = Display.get();
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            Broken = true;
            return false;
        }
    }
    // Only a probe's requests are sent after set-up; a full socket (EAGAIN) is not an error.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        Broken = true;
        return false;
    }
    pollfd fd{.fd = wl_display_get_fd(display), .events = POLLIN, .revents = 0};
    const int ready = poll(&fd, 1, 0);
    if (ready > 0 && (fd.revents & POLLIN) != 0) {
        if (wl_display_read_events(display) < 0) {
            Broken = true;
            return false;
        }
    } else {
        wl_display_cancel_read(display);
        if (ready > 0 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            Broken = true;
            return false;
        }
    }
    if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0) {
        Broken = true;
        return false;
    }
    return true;
}

void WaylandIdleSource::Connection::Judge(std::uint32_t now) {
    // Judged only after a pump: an idled that came in time but was read late still confirms.
    if (Probe && !Probe->Refuted && !Probe->Tracker.Idle() &&
        static_cast<std::uint32_t>(now - Probe->CreatedAt) > kRefuteAfterMs) {
        Probe->Refuted = true;
    }
}

bool WaylandIdleSource::Connection::Confirm() {
    if (!Pump()) {
        return false;
    }
    const std::uint32_t now = Ticks.Now();
    Judge(now);
    if (Probe && Probe->Tracker.Idle()) {
        ProofAt = Probe->IdledAt;
        Probe.reset();
    }
    if (!Probe) {
        // The next proof; a refuting probe is kept instead, to see when the hold ends. Sent at
        // once, so that its timeout runs from its creation; a full socket takes it at the next pump.
        Probe = Watch(kProbeTimeoutMs);
        if (!Probe || (wl_display_flush(Display.get()) < 0 && errno != EAGAIN)) {
            Probe.reset();
            Broken = true;
        }
    }
    return ProofAt && static_cast<std::uint32_t>(now - *ProofAt) <= kProofValidMs;
}

IdleInhibition WaylandApplicationHold::Current(std::uint32_t) const {
    if (!connection_.Broken && connection_.Held()) {
        return {true, {kWaylandApplicationHolder}};
    }
    return {};
}

std::unique_ptr<WaylandIdleSource> WaylandIdleSource::Open(WaylandIdleProtocol protocol, TickCounter& ticks,
                                                           const std::string& displayName,
                                                           std::uint32_t timeoutMs) {
    auto connection = std::make_unique<Connection>(protocol, ticks, timeoutMs);
    if (!connection->Open(displayName)) {
        return nullptr;
    }
    return std::make_unique<WaylandIdleSource>(std::move(connection));
}

WaylandIdleSource::WaylandIdleSource(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

WaylandIdleSource::~WaylandIdleSource() = default;

bool WaylandIdleSource::GetLastInputInfo(std::uint32_t& lastInputTick) {
    if (!connection_->Pump()) {
        return false;
    }
    const std::uint32_t now = connection_->Ticks.Now();
    connection_->Judge(now);
    lastInputTick = connection_->Main->Tracker.LastInputTick(now);
    return true;
}

bool WaylandIdleSource::ConfirmIdle() {
    return connection_->Confirm();
}

std::unique_ptr<IdleInhibitor> WaylandIdleSource::OpenInhibitor() {
    return std::make_unique<WaylandApplicationHold>(*connection_);
}

bool WaylandIdleSource::Watch(const IdleWatch& watch) {
    // The compositor says only when input comes after its timeout ("resumed"), never when the idle
    // time reaches a mark: only a return is announced, and only while the seat is idle.
    if (watch.RiseAbove || !connection_->Pump()) {
        return false;
    }
    return !watch.DropBelow || (connection_->Main && connection_->Main->Tracker.Idle());
}

int WaylandIdleSource::NewsDescriptor() const {
    return connection_->Broken ? -1 : wl_display_get_fd(connection_->Display.get());
}

}  // namespace norvaly::platform
