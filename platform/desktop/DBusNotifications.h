#pragma once
// Notifications over the session bus (org.freedesktop.Notifications), asynchronous: a call
// never waits, and a server that does not answer holds only its own answer, not the caller.
// A server that is not running is not started for us.
#include <QDBusConnection>
#include <QObject>

#include "platform/desktop/Notifications.h"

class QDBusMessage;

namespace norvaly::platform {

class DBusNotifications : public QObject, public Notifications {
    Q_OBJECT
  public:
    // `appName` and `icon` go with every notification; `desktopEntry` names our .desktop file.
    DBusNotifications(QDBusConnection bus, QString appName, QString icon, QString desktopEntry);
    ~DBusNotifications() override;

    void Notify(std::uint32_t replaces, const NotificationText& text,
                std::function<void(NotifyAnswer)> done) override;
    void Close(std::uint32_t id) override;

  private slots:
    void ServerClosed(std::uint32_t id, std::uint32_t reason);

  private:
    QDBusMessage Call(const QString& method) const;

    QDBusConnection bus_;
    QString appName_;
    QString icon_;
    QString desktopEntry_;
};

}  // namespace norvaly::platform
