#include "platform/desktop/DBusIdleInhibitors.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/desktop/HolderName.h"
#include "platform/desktop/ScreenSaverCallsInhibitor.h"
#include "platform/desktop/ScreenSaverService.h"
#include "platform/desktop/SessionBus.h"

namespace norvaly::platform {

namespace {

const QString kGnomeSession = QStringLiteral("org.gnome.SessionManager");
const QString kGnomeSessionPath = QStringLiteral("/org/gnome/SessionManager");
const QString kGnomeInhibitor = QStringLiteral("org.gnome.SessionManager.Inhibitor");
constexpr unsigned kGnomeInhibitIdle = 8;

const QString kPowerManagement = QStringLiteral("org.freedesktop.PowerManagement");
const QString kPowerManagementPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kPowerManagementInhibit = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");

bool IsReply(const QDBusMessage& message, const char* signature) {
    return message.type() == QDBusMessage::ReplyMessage && message.signature() == QLatin1String(signature);
}

}  // namespace

DBusIdleInhibitor::DBusIdleInhibitor(const QDBusConnection& bus, QString service, TickCounter& ticks,
                                     int pollMs)
    : bus_(bus), service_(std::move(service)), ticks_(ticks), pollMs_(pollMs) {}

DBusIdleInhibitor::~DBusIdleInhibitor() = default;

void DBusIdleInhibitor::Start() {
    watcher_ =
        std::make_unique<QDBusServiceWatcher>(service_, bus_, QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] { Requery(); });
    connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] { Gone(); });
    pollTimer_.setInterval(pollMs_);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        Poll();
        KeepPolling();
    });
    Poll();
}

void DBusIdleInhibitor::Freshen() {
    const std::uint32_t now = ticks_.Now();
    const bool attending = attendUntil_ && static_cast<std::int32_t>(*attendUntil_ - now) > 0;
    attendUntil_ = now + ValidForMs();
    if (!attending) {
        Requery();
    }
    KeepPolling();
}

void DBusIdleInhibitor::KeepPolling() {
    const std::uint32_t now = ticks_.Now();
    if (attendUntil_ && static_cast<std::int32_t>(*attendUntil_ - now) <= 0) {
        attendUntil_.reset();
    }
    if (!answer_.Inhibited && !attendUntil_) {
        pollTimer_.stop();
    } else if (!pollTimer_.isActive()) {
        pollTimer_.start();
    }
}

IdleInhibition DBusIdleInhibitor::Current(std::uint32_t now) const {
    if (!answered_ || static_cast<std::uint32_t>(now - answeredAt_) > ValidForMs()) {
        return {};
    }
    return answer_;
}

void DBusIdleInhibitor::Poll() {
    if (busy_) {
        return;  // the call under way ends within its timeout, before the next poll
    }
    busy_ = true;
    Query();
}

void DBusIdleInhibitor::Requery() {
    if (busy_) {
        again_ = true;
    } else {
        Poll();
    }
}

void DBusIdleInhibitor::OnChangeSignal(const QDBusMessage&) {
    Requery();
}

void DBusIdleInhibitor::Store(IdleInhibition answer) {
    const std::uint32_t now = ticks_.Now();
    const bool changed = Current(now) != answer;
    answer_ = std::move(answer);
    answered_ = true;
    answeredAt_ = now;
    KeepPolling();
    if (changed) {
        Changed();
    }
}

void DBusIdleInhibitor::Next() {
    if (again_) {
        again_ = false;
        Poll();
    }
}

void DBusIdleInhibitor::Answer(IdleInhibition answer) {
    busy_ = false;
    Store(std::move(answer));
    Next();
}

bool DBusIdleInhibitor::SaysInhibited(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Failed(reply);
        return false;
    }
    if (!IsReply(reply, "b") || !reply.arguments().at(0).toBool()) {
        Answer({});
        return false;
    }
    return true;
}

void DBusIdleInhibitor::Failed(const QDBusMessage& error) {
    busy_ = false;
    const QString name = error.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        Gone();
    }
    // Anything else (no reply in time, a broken peer): no new answer; the last one ages out.
    Next();
}

void DBusIdleInhibitor::Gone() {
    // Its holds went with it. It is asked again when it comes back on the bus.
    Store({});
    pollTimer_.stop();
}

void DBusIdleInhibitor::Call(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& args, std::function<void(const QDBusMessage&)> onReply) {
    QDBusMessage message = QDBusMessage::createMethodCall(service_, path, interface, method);
    message.setArguments(args);
    message.setAutoStartService(false);  // asking must not start a desktop's services
    const QDBusPendingCall call = bus_.asyncCall(message, kCallTimeoutMs);
    // Owned by this object: a reply after its end goes nowhere.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply = std::move(onReply)] {
        watcher->deleteLater();
        onReply(watcher->reply());
    });
}

void DBusIdleInhibitor::ConnectSignal(const QString& path, const QString& interface, const QString& name) {
    bus_.connect(service_, path, interface, name, this, SLOT(OnChangeSignal(QDBusMessage)));
}

// ---- systemd-logind -------------------------------------------------------------------------

Login1IdleInhibitor::Login1IdleInhibitor(TickCounter& ticks, std::string busAddress, int pollMs,
                                         std::optional<std::string> ownSession)
    : ticks_(ticks),
      pollMs_(pollMs),
      startTick_(ticks.Now()),
      startClock_(dbus::Login1IdleWatch::Clock::now()) {
    watch_ = std::make_unique<dbus::Login1IdleWatch>(
        std::move(busAddress),
        [this] {
            QMetaObject::invokeMethod(
                &mainThread_, [this] { Notify(); }, Qt::QueuedConnection);
        },
        std::chrono::milliseconds(pollMs), std::move(ownSession));
}

// The watch first, so that no news is posted once mainThread_ (and what was posted to it) goes.
Login1IdleInhibitor::~Login1IdleInhibitor() {
    watch_.reset();
}

void Login1IdleInhibitor::SetPeriod(std::chrono::milliseconds period) {
    period_ = period;
    watch_->SetLookBack(period);
}

void Login1IdleInhibitor::Freshen() {
    watch_->Freshen(dbus::Login1IdleWatch::Clock::now());
}

dbus::Login1IdleWatch::Clock::time_point Login1IdleInhibitor::WatchTime(std::uint32_t now) const {
    return startClock_ + std::chrono::milliseconds(static_cast<std::int32_t>(now - startTick_));
}

namespace {

// "session 3 of bob on pts/2 (ssh) is in use"
std::string SessionInUse(const dbus::LoginSession& session) {
    QString line = QStringLiteral("session %1").arg(QString::fromStdString(session.Id));
    if (!session.User.empty()) {
        line += QStringLiteral(" of %1").arg(QString::fromStdString(session.User));
    }
    const std::string& where = !session.Tty.empty() ? session.Tty : session.Display;
    if (!where.empty()) {
        line += QStringLiteral(" on %1").arg(QString::fromStdString(where));
    }
    if (!session.Service.empty()) {
        line += QStringLiteral(" (%1)").arg(session.Service == "sshd" ? QStringLiteral("ssh")
                                                                       : QString::fromStdString(session.Service));
    } else if (session.Remote) {
        line += QStringLiteral(" (remote)");
    }
    return OneLine(line + QStringLiteral(" is in use"));
}

}  // namespace

IdleInhibition Login1IdleInhibitor::Current(std::uint32_t now) const {
    IdleInhibition answer = Locks(now);
    // Someone at another session: in use while logind does not call it idle, or while its last
    // input (its terminal's, for a text session) lies within the period.
    const auto at = WatchTime(now);
    for (const dbus::LoginSession& session : watch_->Sessions(at)) {
        const bool recent = session.IdleSince && period_.count() > 0 && at - *session.IdleSince < period_;
        if (!session.IdleHint || recent) {
            answer.Inhibited = true;
            answer.Holders.push_back(SessionInUse(session));
        }
    }
    return answer;
}

IdleInhibition Login1IdleInhibitor::Locks(std::uint32_t now) const {
    const dbus::Login1IdleWatch::Answer last = watch_->Last();
    if (!last.At) {
        return {};
    }
    // When it came on the program's clock: both count milliseconds of the same monotonic clock,
    // the ticks modulo 2^32, so the difference carries over whatever the wrap.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(*last.At - startClock_);
    const std::uint32_t answeredAt = startTick_ + static_cast<std::uint32_t>(since.count());
    // An answer newer than `now` (a caller's `now` taken a little earlier) is fresh.
    const auto age = static_cast<std::int32_t>(now - answeredAt);
    if (age > static_cast<std::int32_t>(ValidForMs()) || !last.Locks.Inhibited) {
        return {};
    }
    IdleInhibition answer{true, {}};
    for (const dbus::IdleLockHolder& holder : last.Locks.Holders) {
        std::string name = WhoAndWhy(QString::fromStdString(holder.Who), QString::fromStdString(holder.Why));
        if (!name.empty()) {
            answer.Holders.push_back(std::move(name));
        }
    }
    return answer;
}

void Login1IdleInhibitor::Notify() {
    IdleInhibition now = Current(ticks_.Now());
    if (now != notified_) {
        notified_ = std::move(now);
        Changed();
    }
}

// ---- GNOME session --------------------------------------------------------------------------

GnomeSessionIdleInhibitor::GnomeSessionIdleInhibitor(const QDBusConnection& sessionBus, TickCounter& ticks,
                                                     int pollMs)
    : DBusIdleInhibitor(sessionBus, kGnomeSession, ticks, pollMs) {
    ConnectSignal(kGnomeSessionPath, kGnomeSession, QStringLiteral("InhibitorAdded"));
    ConnectSignal(kGnomeSessionPath, kGnomeSession, QStringLiteral("InhibitorRemoved"));
    Start();
}

void GnomeSessionIdleInhibitor::Query() {
    Call(kGnomeSessionPath, kGnomeSession, QStringLiteral("IsInhibited"),
         {QVariant::fromValue(kGnomeInhibitIdle)}, [this](const QDBusMessage& reply) {
             if (!SaysInhibited(reply)) {
                 return;
             }
             // Inhibited; the names are a courtesy: any failure from here on still answers so.
             Call(kGnomeSessionPath, kGnomeSession, QStringLiteral("GetInhibitors"), {},
                  [this](const QDBusMessage& list) { NameHolders(list); });
         });
}

namespace {
QList<QString> ObjectPaths(const QDBusMessage& list) {
    QList<QString> paths;
    if (IsReply(list, "ao")) {
        const auto arg = qvariant_cast<QDBusArgument>(list.arguments().at(0));
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusObjectPath path;
            arg >> path;
            paths.push_back(path.path());
        }
        arg.endArray();
    }
    return paths;
}
}  // namespace

// Answers "inhibited" with the names of the inhibitors that hold idle, once each has said.
void GnomeSessionIdleInhibitor::NameHolders(const QDBusMessage& list) {
    const QList<QString> paths = ObjectPaths(list);
    auto collect = std::make_shared<HolderNames>();
    collect->Left = paths.size();
    if (paths.isEmpty()) {
        Answer(collect->Answer);
        return;
    }
    for (const QString& path : paths) {
        AskHolder(path, collect);
    }
}

void GnomeSessionIdleInhibitor::AskHolder(const QString& path, const std::shared_ptr<HolderNames>& collect) {
    const auto done = [this, collect] {
        if (--collect->Left == 0) {
            Answer(collect->Answer);
        }
    };
    Call(path, kGnomeInhibitor, QStringLiteral("GetFlags"), {}, [this, path, collect, done](const QDBusMessage& flags) {
        if (!IsReply(flags, "u") || (flags.arguments().at(0).toUInt() & kGnomeInhibitIdle) == 0) {
            done();
            return;
        }
        Call(path, kGnomeInhibitor, QStringLiteral("GetAppId"), {}, [collect, done](const QDBusMessage& id) {
            if (IsReply(id, "s")) {
                const std::string app = OneLine(id.arguments().at(0).toString());
                if (!app.empty()) {
                    collect->Answer.Holders.push_back(app);
                }
            }
            done();
        });
    });
}

// ---- KDE Plasma, Xfce -----------------------------------------------------------------------

PowerManagementIdleInhibitor::PowerManagementIdleInhibitor(const QDBusConnection& sessionBus,
                                                           TickCounter& ticks, int pollMs)
    : DBusIdleInhibitor(sessionBus, kPowerManagement, ticks, pollMs) {
    ConnectSignal(kPowerManagementPath, kPowerManagementInhibit, QStringLiteral("HasInhibitChanged"));
    Start();
}

void PowerManagementIdleInhibitor::Query() {
    Call(kPowerManagementPath, kPowerManagementInhibit, QStringLiteral("HasInhibit"), {},
         [this](const QDBusMessage& reply) {
             if (!SaysInhibited(reply)) {
                 return;
             }
             // Xfce names the holders; KDE has no such call, and any failure still holds.
             Call(kPowerManagementPath, kPowerManagementInhibit, QStringLiteral("GetInhibitors"), {},
                  [this](const QDBusMessage& list) {
                      IdleInhibition answer{true, {}};
                      if (IsReply(list, "as")) {
                          for (const QString& holder : list.arguments().at(0).toStringList()) {
                              std::string name = OneLine(holder);
                              if (!name.empty() && std::find(answer.Holders.begin(), answer.Holders.end(),
                                                             name) == answer.Holders.end()) {
                                  answer.Holders.push_back(std::move(name));
                              }
                          }
                      }
                      Answer(std::move(answer));
                  });
         });
}

std::unique_ptr<IdleHoldOff> OpenDesktopHoldOff(TickCounter& ticks) {
    auto holdOff = std::make_unique<IdleHoldOff>(ticks);
    // Not through QtDBus: its system bus connection would register on the main thread, which a
    // stalled bus then holds for libdbus's 25 s.
    holdOff->Add(std::make_unique<Login1IdleInhibitor>(ticks));
    if (SessionBusExists()) {
        const QDBusConnection session = QDBusConnection::sessionBus();
        if (session.isConnected()) {
            holdOff->Add(std::make_unique<GnomeSessionIdleInhibitor>(session, ticks));
            holdOff->Add(std::make_unique<PowerManagementIdleInhibitor>(session, ticks));
            auto service = std::make_unique<ScreenSaverService>(session);
            ScreenSaverService& served = *service;
            holdOff->Add(std::move(service));
            // Where another service has the name, the calls made to it; while ours has it, who asks
            // for it (the bus tells nobody of a service queueing for a name). Both go with holdOff,
            // with no event loop turn between them.
            holdOff->Add(std::make_unique<ScreenSaverCallsInhibitor>(
                SessionBusAddress(), session.baseService().toStdString(), dbus::ScreenSaverCallWatch::kOwnerRetry,
                [&served](bool requestsWatched) { served.QueueNews(requestsWatched); }));
        }
    }
    return holdOff;
}

}  // namespace norvaly::platform
