#pragma once
// org.freedesktop.ScreenSaver for a session where nobody serves it (a bare window manager), so
// that a player's request to stay awake is heard instead of falling back to X calls that change
// nothing the program can read.
//
// The name is asked for asynchronously, without queueing and allowing replacement: a desktop's
// own service that starts later and asks to replace it takes it over, and one that queues for it
// gets it at the next look at the queue (every kQueueLookMs). A service that asks only once,
// neither replacing nor queueing (xscreensaver-systemd, Qt's default), finds it taken. Inhibit(application,
// reason) gives a cookie, UnInhibit(cookie) ends it; a caller that leaves the bus loses its
// inhibitions at once. Both object paths clients use are served. A hold stays while its caller is
// on the bus even after the name went to another service (its UnInhibit then goes there): the
// safe side is a hold that lasts until the player ends.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/idle/IdleHoldOff.h"

class QDBusServiceWatcher;

namespace norvaly::platform {

class ScreenSaverService final : public QObject, protected QDBusContext, public IdleInhibitor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    // A bus peer cannot grow the table without bound.
    static constexpr std::size_t kMostInhibitions = 256;
    static constexpr int kCallTimeoutMs = 2000;
    static constexpr int kQueueLookMs = 5000;

    // Serves the object paths on `bus` and asks for the name; OwnsName() says when it came.
    explicit ScreenSaverService(const QDBusConnection& bus, int queueLookMs = kQueueLookMs);
    ~ScreenSaverService() override;

    IdleInhibition Current(std::uint32_t now) const override;
    bool OwnsName() const { return ownsName_; }
    // The bus has answered the request for the name.
    bool NameAnswered() const { return nameAnswered_; }
    // Someone asked the bus for the name, or whether that is watched changed: looks at the queue
    // now, and every kQueueLookMs only while nobody watches for such requests.
    void QueueNews(bool requestsWatched);

  public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

  private Q_SLOTS:
    void OnNameLost(const QString& name);
    void OnNameAcquired(const QString& name);

  private:
    struct Inhibition {
        QString Caller;  // the caller's unique name
        QString Application;
        QString Reason;
    };
    void Forget(const QString& caller);
    void CheckStillThere(const QString& caller);
    void LookAtQueue();

    QDBusConnection bus_;
    std::unique_ptr<QDBusServiceWatcher> callers_;
    QTimer queueLook_;
    std::map<uint, Inhibition> inhibitions_;
    uint nextCookie_ = 1;
    bool ownsName_ = false;
    bool nameAnswered_ = false;
};

}  // namespace norvaly::platform
