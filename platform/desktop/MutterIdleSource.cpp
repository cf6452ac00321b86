#include "platform/desktop/MutterIdleSource.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <algorithm>

namespace norvaly::platform {

namespace {

// Longer than any idle period the program offers, and far from the 2^32 wrap of the tick.
constexpr std::uint64_t kMaxIdleMs = 0x7FFFFFFF;

QDBusMessage GetIdletimeCall() {
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
}

}  // namespace

std::unique_ptr<MutterIdleSource> MutterIdleSource::Open(const QDBusConnection& bus, TickCounter& ticks) {
    if (!bus.isConnected()) {
        return nullptr;
    }
    const QDBusMessage reply = bus.call(GetIdletimeCall(), QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("t")) {
        return std::make_unique<MutterIdleSource>(bus, ticks, reply.arguments().at(0).toULongLong());
    }
    // At login the shell is at its busiest and may answer late. Where the monitor is there but
    // slow, it is still this session's source: it reads nothing until Mutter has answered, and a
    // source refused now would leave the whole session without one.
    const bool late = reply.type() == QDBusMessage::ErrorMessage &&
                      (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                       reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
    if (late && bus.interface()->isServiceRegistered(GetIdletimeCall().service()).value()) {
        return std::make_unique<MutterIdleSource>(bus, ticks, std::nullopt);
    }
    return nullptr;
}

MutterIdleSource::MutterIdleSource(const QDBusConnection& bus, TickCounter& ticks,
                                   std::optional<std::uint64_t> firstIdleMs)
    : bus_(bus), ticks_(ticks) {
    if (firstIdleMs) {
        Take(*firstIdleMs, ticks_.Now());
    } else {
        answeredAt_ = ticks_.Now() - kFreshnessMs - 1;  // no answer yet: nothing to read
    }
}

void MutterIdleSource::Take(std::uint64_t idleMs, std::uint32_t now) {
    // The answer was measured at some moment before `now`; counting it from `now` can only make
    // the idle time shorter than it is.
    lastInputTick_ = now - static_cast<std::uint32_t>(std::min(idleMs, kMaxIdleMs));
    answeredAt_ = now;
}

bool MutterIdleSource::GetLastInputInfo(std::uint32_t& lastInputTick) {
    const std::uint32_t now = ticks_.Now();
    // The reply is stored by Qt's D-Bus thread, so it can be taken here without the event loop.
    if (pending_ && pending_->isFinished()) {
        const QDBusPendingReply<quint64> reply = *pending_;
        if (reply.isValid()) {
            Take(reply.value(), now);
        }
        pending_.reset();
    }
    if (!pending_) {
        pending_ = bus_.asyncCall(GetIdletimeCall(), kCallTimeoutMs);
    }
    if (static_cast<std::uint32_t>(now - answeredAt_) > kFreshnessMs) {
        return false;
    }
    lastInputTick = lastInputTick_;
    return true;
}

}  // namespace norvaly::platform
