#pragma once
// The peers that know whether the desktop is asked to stay awake, each asked over D-Bus:
// - systemd-logind: an "idle" lock in BlockInhibited of org.freedesktop.login1.Manager (system
//   bus); who holds it and why from ListInhibitors; and any other login session of this machine
//   with input within the chosen period (IdleHint false, or IdleSinceHint newer than the period),
//   named "session ID of USER on TTY (SERVICE) is in use". Asked by a worker thread over a private
//   libdbus connection (Login1IdleWatch), so that a stalled or absent system bus never holds the
//   main thread; asked when logind signals a change.
// - the GNOME session: org.gnome.SessionManager.IsInhibited(8); the holders' application ids
//   from GetInhibitors and each inhibitor's GetAppId;
// - KDE Plasma and Xfce: org.freedesktop.PowerManagement.Inhibit.HasInhibit (session bus); the
//   holders from GetInhibitors where it answers (Xfce);
// - where nobody serves org.freedesktop.ScreenSaver, the program itself (ScreenSaverService).
//
// Nothing here blocks: every session-bus call is asynchronous with a timeout, and its reply comes
// through the Qt event loop. A peer is asked when it appears, at once when it signals a change and
// when the countdown could start (Freshen); while its answer holds, or the countdown could start,
// it is asked again every poll interval. An answer stays valid for two poll intervals after it
// came, so a peer that stops answering counts as "not inhibited" once that has passed; a peer that
// is not on the bus (or leaves it) counts as "not inhibited" at once, and is asked again only when
// it appears.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Tick.h"
#include "platform/logind/Login1IdleWatch.h"
#include "platform/idle/IdleHoldOff.h"

class QDBusServiceWatcher;

namespace norvaly::platform {

class DBusIdleInhibitor : public QObject, public IdleInhibitor {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 5000;
    static constexpr int kCallTimeoutMs = 2000;

    // `pollMs` also sets how long an answer stays valid (twice that).
    DBusIdleInhibitor(const QDBusConnection& bus, QString service, TickCounter& ticks, int pollMs);
    ~DBusIdleInhibitor() override;

    IdleInhibition Current(std::uint32_t now) const override;
    void Freshen() override;
    std::uint32_t ValidForMs() const { return 2u * static_cast<std::uint32_t>(pollMs_); }

  protected:
    // Starts the peer's calls; they end in exactly one Answer or Failed.
    virtual void Query() = 0;

    // Asks again soon (a change signal).
    void Requery();
    void Answer(IdleInhibition answer);
    void Failed(const QDBusMessage& error);
    // A peer's yes/no to "is idle inhibited": an error fails, anything but a yes answers that
    // nothing holds. True for a yes, whose holders the caller then asks for.
    bool SaysInhibited(const QDBusMessage& reply);
    // An asynchronous call to the peer; `onReply` gets its reply or its error.
    void Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
              std::function<void(const QDBusMessage&)> onReply);
    void ConnectSignal(const QString& path, const QString& interface, const QString& name);
    // Starts asking; called by the peers' constructors once they are complete.
    void Start();

    QDBusConnection bus_;
    const QString service_;

  private Q_SLOTS:
    void OnChangeSignal(const QDBusMessage&);

  private:
    void Poll();
    void Store(IdleInhibition answer);
    void Next();
    void Gone();
    // The poll runs only while the answer holds or the countdown could start.
    void KeepPolling();

    TickCounter& ticks_;
    const int pollMs_;
    QTimer pollTimer_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool busy_ = false;   // a query is under way
    bool again_ = false;  // a change was signalled meanwhile
    bool answered_ = false;
    IdleInhibition answer_;
    std::uint32_t answeredAt_ = 0;
    std::optional<std::uint32_t> attendUntil_;  // Freshen was called within two poll intervals
};

class Login1IdleInhibitor final : public IdleInhibitor {
  public:
    static constexpr int kPollMs = 5000;

    // `busAddress` empty: the system bus. Starts asking at once, off this thread. `ownSession`:
    // our own session's id, which never holds; none: found as the watch says.
    explicit Login1IdleInhibitor(TickCounter& ticks, std::string busAddress = {}, int pollMs = kPollMs,
                                 std::optional<std::string> ownSession = std::nullopt);
    // Returns within about half a second whatever the bus does.
    ~Login1IdleInhibitor() override;

    IdleInhibition Current(std::uint32_t now) const override;
    void SetPeriod(std::chrono::milliseconds period) override;
    void Freshen() override;
    std::uint32_t ValidForMs() const { return 2u * static_cast<std::uint32_t>(pollMs_); }

  private:
    void Notify();
    IdleInhibition Locks(std::uint32_t now) const;
    // The program's tick `now` on the watch's clock.
    dbus::Login1IdleWatch::Clock::time_point WatchTime(std::uint32_t now) const;

    TickCounter& ticks_;
    const int pollMs_;
    // One moment on both clocks, to put the worker's answers on the program's.
    const std::uint32_t startTick_;
    const dbus::Login1IdleWatch::Clock::time_point startClock_;
    IdleInhibition notified_;
    std::chrono::milliseconds period_{0};
    QObject mainThread_;  // the worker's news is posted here; outlives watch_
    std::unique_ptr<dbus::Login1IdleWatch> watch_;
};

class GnomeSessionIdleInhibitor final : public DBusIdleInhibitor {
  public:
    GnomeSessionIdleInhibitor(const QDBusConnection& sessionBus, TickCounter& ticks, int pollMs = kPollMs);

  private:
    // The answer that waits for the holders' names, and how many have yet to say.
    struct HolderNames {
        IdleInhibition Answer{true, {}};
        qsizetype Left = 0;
    };

    void Query() override;
    void NameHolders(const QDBusMessage& list);
    void AskHolder(const QString& path, const std::shared_ptr<HolderNames>& collect);
};

class PowerManagementIdleInhibitor final : public DBusIdleInhibitor {
  public:
    PowerManagementIdleInhibitor(const QDBusConnection& sessionBus, TickCounter& ticks, int pollMs = kPollMs);

  private:
    void Query() override;
};

// The hold-off of this desktop: logind where the system bus answers, the GNOME session and the
// power-management service where a session bus exists (one auto-launched for us would host
// neither). Call after the Qt application object exists.
std::unique_ptr<IdleHoldOff> OpenDesktopHoldOff(TickCounter& ticks);

}  // namespace norvaly::platform
