#include "platform/desktop/DBusNotifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <climits>
#include <utility>

namespace norvaly::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

const QString kNameHasNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

// The reason a server gives when the user dismissed a notification.
constexpr std::uint32_t kDismissedByUser = 2;

unsigned char UrgencyByte(NotificationUrgency urgency) {
    switch (urgency) {
        case NotificationUrgency::Low:
            return 0;
        case NotificationUrgency::Normal:
            return 1;
        case NotificationUrgency::Critical:
            return 2;
    }
    return 1;
}

}  // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus, QString appName, QString icon, QString desktopEntry)
    : bus_(std::move(bus)),
      appName_(std::move(appName)),
      icon_(std::move(icon)),
      desktopEntry_(std::move(desktopEntry)) {
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(ServerClosed(std::uint32_t, std::uint32_t)));
}

DBusNotifications::~DBusNotifications() {
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(ServerClosed(std::uint32_t, std::uint32_t)));
}

QDBusMessage DBusNotifications::Call(const QString& method) const {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setAutoStartService(false);
    return message;
}

void DBusNotifications::Notify(std::uint32_t replaces, const NotificationText& text,
                               std::function<void(NotifyAnswer)> done) {
    QDBusMessage message = Call(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(UrgencyByte(text.Urgency)));
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // Not kept in the server's history: it is about this minute only.
    hints.insert(QStringLiteral("transient"), true);
    message << appName_ << static_cast<uint>(replaces) << icon_ << text.Summary << text.Body << QStringList{}
            << hints << text.ExpireMs;
    // No time limit: a server that answers late still gives the id, and so the notification can
    // be closed, however late that is.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, INT_MAX), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) {
                    done(NotifyAnswer{reply.value(), false});
                    return;
                }
                const QDBusError error = reply.error();
                done(NotifyAnswer{std::nullopt, error.type() == QDBusError::ServiceUnknown ||
                                                    error.name() == kNameHasNoOwner});
            });
}

void DBusNotifications::Close(std::uint32_t id) {
    QDBusMessage message = Call(QStringLiteral("CloseNotification"));
    message << static_cast<uint>(id);
    bus_.send(message);
}

void DBusNotifications::ServerClosed(std::uint32_t id, std::uint32_t reason) {
    if (OnClosed) {
        OnClosed(id, reason == kDismissedByUser);
    }
}

}  // namespace norvaly::platform
