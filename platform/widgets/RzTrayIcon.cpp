#include "platform/widgets/RzTrayIcon.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

namespace norvaly::platform {

bool StatusNotifierHostRegistered() {
    // Only a bus that is there: asking for the session bus without one would have libdbus start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")).exists()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    // Qt has asked the same when it made the icon, so the answer is quick; it is bounded anyway.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

TRzTrayIcon::TRzTrayIcon(QWidget& owner, std::function<bool()> onStatusNotifierHost)
    : QObject(&owner), owner_(owner), onStatusNotifierHost_(std::move(onStatusNotifierHost)) {
    connect(&icon_, &QSystemTrayIcon::activated, this, &TRzTrayIcon::Activate);
}

TRzTrayIcon::~TRzTrayIcon() {
    icon_.hide();
}

void TRzTrayIcon::SetEnabled(bool enabled) {
    if (enabled && !enabled_) {
        statusNotifierHost_ =
            onStatusNotifierHost_ ? onStatusNotifierHost_() : StatusNotifierHostRegistered();
    }
    enabled_ = enabled;
    icon_.setVisible(enabled);
}

void TRzTrayIcon::SetPopupMenu(QMenu* menu) {
    popupMenu_ = menu;
    icon_.setContextMenu(menu);
}

void TRzTrayIcon::Activate(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && statusNotifierHost_) {
        reason = QSystemTrayIcon::DoubleClick;  // the only click such a host reports
    }
    if (reason == QSystemTrayIcon::Context) {
        // An X11 tray's menu is already open by now; a StatusNotifier host only asks for it.
        if (popupMenu_ != nullptr && !popupMenu_->isVisible()) {
            popupMenu_->popup(QCursor::pos());
        }
        return;
    }
    if (reason == QSystemTrayIcon::DoubleClick) {
        if (restoreOn_ == TrayIconRestore::ticLeftDblClick) {
            Restore();
        }
        if (OnLButtonDblClick) {
            OnLButtonDblClick();
        }
    } else if (reason == QSystemTrayIcon::Trigger && restoreOn_ == TrayIconRestore::ticLeftClick) {
        Restore();
    }
}

void TRzTrayIcon::Restore() {
    owner_.show();
    owner_.raise();
    owner_.activateWindow();
}

}  // namespace norvaly::platform
