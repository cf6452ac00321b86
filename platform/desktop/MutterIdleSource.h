#pragma once
// Idle time from GNOME's compositor: GetIdletime of org.gnome.Mutter.IdleMonitor on
// /org/gnome/Mutter/IdleMonitor/Core, in milliseconds, on the session bus.
//
// A query never waits on the bus: it takes the answer of the call it started before (if it has
// come) and starts the next one. Each call is bounded by a timeout, and an answer older than
// kFreshnessMs counts as none, so a hung or vanished Mutter makes the idle time read 0 rather
// than grow without input being counted.
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/Tick.h"
#include "platform/idle/LastInput.h"

namespace norvaly::platform {

class MutterIdleSource final : public LastInputSource {
  public:
    static constexpr int kCallTimeoutMs = 500;
    static constexpr std::uint32_t kFreshnessMs = 1000;

    // Null where nothing answers GetIdletime on `bus`, or answers it wrongly. A monitor that is on
    // the bus but does not answer within the call timeout opens without a first reading.
    static std::unique_ptr<MutterIdleSource> Open(const QDBusConnection& bus, TickCounter& ticks);

    // `firstIdleMs`: the answer Open had, if any.
    MutterIdleSource(const QDBusConnection& bus, TickCounter& ticks, std::optional<std::uint64_t> firstIdleMs);

    bool GetLastInputInfo(std::uint32_t& lastInputTick) override;

  private:
    void Take(std::uint64_t idleMs, std::uint32_t now);

    QDBusConnection bus_;
    TickCounter& ticks_;
    std::optional<QDBusPendingCall> pending_;
    std::uint32_t lastInputTick_ = 0;
    std::uint32_t answeredAt_ = 0;  // tick at which the last answer was taken
};

}  // namespace norvaly::platform
