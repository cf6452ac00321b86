#pragma once
// Idle time from a Wayland compositor through one of its idle-notification protocols.
//
// A short idle notification (1 s by default) is kept on the first seat; its idled and resumed
// events give the last input tick (IdleEventTracker). The connection is pumped without blocking
// on every query, so a query never waits on the compositor. Once the connection breaks every
// query fails, and the idle time reads 0.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Tick.h"
#include "platform/idle/LastInput.h"

namespace norvaly::platform {

enum class WaylandIdleProtocol {
    ExtIdleNotify,  // ext_idle_notifier_v1
    KdeIdle,        // org_kde_kwin_idle
};

class WaylandIdleSource final : public LastInputSource {
  public:
    static constexpr std::uint32_t kDefaultTimeoutMs = 1000;
    // A probe's own timeout, how long its idled stands as proof, and when its silence refutes.
    static constexpr std::uint32_t kProbeTimeoutMs = 1000;
    static constexpr std::uint32_t kProofValidMs = kProbeTimeoutMs + 500;
    static constexpr std::uint32_t kRefuteAfterMs = kProbeTimeoutMs + 1000;

    // Connects to `displayName` (a name in XDG_RUNTIME_DIR or an absolute socket path; empty:
    // WAYLAND_DISPLAY) and sets up the notification. Null when the compositor cannot be reached,
    // offers no seat or not the protocol, or rejects the request.
    static std::unique_ptr<WaylandIdleSource> Open(WaylandIdleProtocol protocol, TickCounter& ticks,
                                                   const std::string& displayName = {},
                                                   std::uint32_t timeoutMs = kDefaultTimeoutMs);
    ~WaylandIdleSource() override;
    WaylandIdleSource(const WaylandIdleSource&) = delete;
    WaylandIdleSource& operator=(const WaylandIdleSource&) = delete;

    bool GetLastInputInfo(std::uint32_t& lastInputTick) override;
    // The connection's socket: an event is read (and its time taken) by the next reading only.
    int NewsDescriptor() const override;
    bool ConfirmIdle() override;
    std::unique_ptr<IdleInhibitor> OpenInhibitor() override;
    // Takes a watch for the return alone (its "resumed" event), while the seat is idle.
    bool Watch(const IdleWatch& watch) override;

    struct Connection;  // the Wayland objects; defined where the protocol headers are
    explicit WaylandIdleSource(std::unique_ptr<Connection> connection);

  private:
    std::unique_ptr<Connection> connection_;
};

}  // namespace norvaly::platform
