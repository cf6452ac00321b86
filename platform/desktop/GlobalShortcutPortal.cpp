#include "platform/desktop/GlobalShortcutPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <utility>

namespace {

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString Id;
    QVariantMap Properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.Id << shortcut.Properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.Id >> shortcut.Properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace norvaly::platform {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr int kCallTimeoutMs = 5000;

// The path the portal gives the request made with `token`: our unique name without its colon,
// dots as underscores.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

GlobalShortcutPortal::GlobalShortcutPortal(QDBusConnection bus, QString id, QString description,
                                           QString preferredTrigger, std::function<void()> onActivated)
    : bus_(std::move(bus)),
      id_(std::move(id)),
      description_(std::move(description)),
      trigger_(std::move(preferredTrigger)),
      onActivated_(std::move(onActivated)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

GlobalShortcutPortal::~GlobalShortcutPortal() {
    if (!session_.isEmpty()) {
        // The portal keeps a session until its owner closes it or leaves the bus.
        bus_.asyncCall(QDBusMessage::createMethodCall(
            kPortal, session_, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }
}

void GlobalShortcutPortal::Start() {
    if (!bus_.isConnected()) {
        Finish(State::Unavailable);
        return;
    }
    // A portal without the interface (or a backend without it) answers the version with an error.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kShortcuts << QStringLiteral("version");
    get.setAutoStartService(true);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> version = *w;
        if (version.isError() || version.value().variant().toUInt() == 0) {
            Finish(State::Unavailable);
            return;
        }
        CreateSession();
    });
}

void GlobalShortcutPortal::Request(const QString& method, QList<QVariant> arguments, const QString& token,
                                   void (GlobalShortcutPortal::*onResponse)(uint, const QVariantMap&)) {
    requestPath_ = RequestPath(bus_, token);
    onResponse_ = onResponse;
    bus_.connect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this,
                 SLOT(Response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> handle = *w;
        if (handle.isError()) {
            Finish(State::Unavailable);
        } else if (handle.value().path() != requestPath_ && state_ == State::Asking) {
            // An older portal names the request its own way: listen there.
            bus_.disconnect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this,
                            SLOT(Response(uint, QVariantMap)));
            requestPath_ = handle.value().path();
            bus_.connect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this,
                         SLOT(Response(uint, QVariantMap)));
        }
    });
}

void GlobalShortcutPortal::Response(uint response, const QVariantMap& results) {
    bus_.disconnect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(Response(uint, QVariantMap)));
    if (onResponse_ != nullptr) {
        (this->*std::exchange(onResponse_, nullptr))(response, results);
    }
}

void GlobalShortcutPortal::CreateSession() {
    const QVariantMap options{{QStringLiteral("handle_token"), QStringLiteral("norvaly_session_request")},
                              {QStringLiteral("session_handle_token"), QStringLiteral("norvaly")}};
    Request(QStringLiteral("CreateSession"), {options}, QStringLiteral("norvaly_session_request"),
            &GlobalShortcutPortal::SessionCreated);
}

void GlobalShortcutPortal::SessionCreated(uint response, const QVariantMap& results) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    session_ = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                   ? handle.value<QDBusObjectPath>().path()
                   : handle.toString();
    if (response != 0 || session_.isEmpty()) {
        session_.clear();
        Finish(State::Unavailable);
        return;
    }
    bus_.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                 SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    BindShortcut();
}

void GlobalShortcutPortal::BindShortcut() {
    const QList<PortalShortcut> shortcuts{
        {id_,
         {{QStringLiteral("description"), description_}, {QStringLiteral("preferred_trigger"), trigger_}}}};
    const QVariantMap options{{QStringLiteral("handle_token"), QStringLiteral("norvaly_bind_request")}};
    Request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(), options},
        QStringLiteral("norvaly_bind_request"), &GlobalShortcutPortal::ShortcutBound);
}

void GlobalShortcutPortal::ShortcutBound(uint response, const QVariantMap&) {
    // 1: the user said no; 2: the backend failed. Either way Alt+S is not the desktop's to give.
    Finish(response == 0 ? State::Bound : State::Unavailable);
}

void GlobalShortcutPortal::Activated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                     const QVariantMap&) {
    if (state_ == State::Bound && session.path() == session_ && id == id_ && onActivated_) {
        onActivated_();
    }
}

void GlobalShortcutPortal::Finish(State state) {
    if (state_ != State::Asking) {
        return;
    }
    state_ = state;
    if (onStateChange_) {
        onStateChange_();
    }
}

}  // namespace norvaly::platform
