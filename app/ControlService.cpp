/*
 * Answers the control calls of other processes on the session bus through one Qt virtual object. A
 * call goes from handleMessage to CheckedDispatch, which asks the bus for the sender's user id
 * without blocking, and only a matching id leads on to Dispatch. Dispatch chooses by interface
 * between the properties, the introspection text and CallMethod, which runs the handlers given at
 * construction. Replies are sent by hand on connection_, so each path through these methods has to
 * send exactly one. Publish makes the object reachable, and the destructor withdraws it if that
 * succeeded.
 */
#include "app/ControlService.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>

#include "app/CommandLine.h"
#include "app/ControlBus.h"

namespace norvaly {

namespace {

// Limits the question about the sender. When it runs out the watcher finishes with an error, and
// the caller is refused.
constexpr int kUserCheckTimeoutMs = 2000;
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString Ours() {
    return QString::fromLatin1(kControlInterface);
}

}  // namespace

ControlService::ControlService(QDBusConnection connection, ControlHandlers handlers, QObject* parent)
    : QDBusVirtualObject(parent), connection_(std::move(connection)), handlers_(std::move(handlers)) {}

// Nothing is undone unless Publish succeeded, since a failed Publish has already cleaned up after
// itself.
ControlService::~ControlService() {
    if (published_) {
        connection_.unregisterObject(QString::fromLatin1(kControlPath));
        connection_.unregisterService(QString::fromLatin1(kControlService));
    }
}

bool ControlService::Publish() {
    if (!connection_.isConnected()) {
        return false;
    }
    // The object is registered before the name is requested, so a caller that finds the name owned
    // by this connection also finds the object behind it.
    if (!connection_.registerVirtualObject(QString::fromLatin1(kControlPath), this,
                                           QDBusConnection::SingleNode)) {
        return false;
    }
    // Queued behind an owner that is still going (the instance this one took over from, whose
    // connection the bus may not have closed yet, or one of another display on the same bus):
    // the name comes once it has gone. Callers check the display the status names.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection_.interface()->registerService(QString::fromLatin1(kControlService),
                                                 QDBusConnectionInterface::QueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
    // A queued request counts as success: true therefore means "owns the name or waits for it".
    // Only an invalid reply or a plain refusal takes the object down again.
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        connection_.unregisterObject(QString::fromLatin1(kControlPath));
        return false;
    }
    published_ = true;
    return true;
}

// This text is not derived from the code that answers: a new method or property has to be added
// here as well as in CallMethod or PropertiesReply.
QString ControlService::introspect(const QString&) const {
    return QStringLiteral(
               "<interface name=\"%1\">"
               "<method name=\"Show\"/>"
               "<method name=\"Pause\"><arg name=\"seconds\" type=\"u\" direction=\"in\"/></method>"
               "<method name=\"Resume\"/>"
               "<method name=\"Quit\"/>"
               "<property name=\"Status\" type=\"a{sv}\" access=\"read\"/>"
               "<property name=\"Version\" type=\"s\" access=\"read\"/>"
               "</interface>")
        .arg(Ours());
}

// Returning true tells Qt that the call is taken care of, so Qt sends no reply of its own and the
// caller would wait until its timeout if none were sent later. The message is captured by value
// because the reference need not outlive this function.
bool ControlService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    // Handled on the object's own thread, whichever thread the bus hands it on.
    QMetaObject::invokeMethod(this, [this, message] { CheckedDispatch(message); });
    return true;
}

void ControlService::CheckedDispatch(const QDBusMessage& message) {
    // The session bus is the user's own, but its policy is not ours to trust: ask the bus who
    // the sender is, and answer only the same user.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    // For an incoming call service() is the sender's unique name on the bus, such as ":1.42",
    // which the bus fills in itself.
    ask << message.service();
    // The watcher is a child of this object, which is also the context of the connection: if the
    // service is destroyed first, the answer is dropped and the lambda does not run on a dead
    // object.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ask, kUserCheckTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, message](QDBusPendingCallWatcher* w) {
        // Deleted later because the watcher is still emitting the signal that runs this lambda.
        w->deleteLater();
        const QDBusPendingReply<uint> uid = *w;
        // The error has to be tested first: a failed reply yields a default value of 0, which
        // would equal the user id of a process running as root. A sender that has already left the
        // bus ends up here as well.
        if (uid.isError() || uid.value() != static_cast<uint>(getuid())) {
            connection_.send(message.createErrorReply(
                QDBusError::AccessDenied, QStringLiteral("Only the user running Norvaly may control it.")));
            return;
        }
        Dispatch(message);
    });
}

void ControlService::Dispatch(const QDBusMessage& message) {
    const QString iface = message.interface();
    if (iface == kProperties) {
        connection_.send(PropertiesReply(message));
        return;
    }
    if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") &&
        message.member() == QLatin1String("Introspect")) {
        connection_.send(message.createReply(
            QStringLiteral(
                "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>%1</node>\n")
                .arg(introspect(message.path()))));
        return;
    }
    // D-Bus lets a caller leave the interface out; such a call is taken as one to our own
    // interface. A "Get" without an interface thus reaches CallMethod and is answered as an
    // unknown method.
    if (!iface.isEmpty() && iface != Ours()) {
        connection_.send(
            message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("Unknown interface.")));
        return;
    }
    CallMethod(message);
}

namespace {
QDBusMessage InvalidArgs(const QDBusMessage& message) {
    return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Invalid arguments."));
}
}  // namespace

// The signature is compared before any argument is read, so the at() calls stay in range and the
// arguments are strings. Set, or Get with other arguments, falls through to the last line and gets
// the invalid-arguments error.
QDBusMessage ControlService::PropertiesReply(const QDBusMessage& message) const {
    const QString member = message.member();
    const QString signature = message.signature();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
        if (args.at(0).toString() != Ours()) {
            return InvalidArgs(message);
        }
        const QString name = args.at(1).toString();
        QVariant value;
        if (name == QLatin1String("Status")) {
            value = StatusMap();
        } else if (name == QLatin1String("Version")) {
            value = StatusMap().value(QStringLiteral("Version"));
        } else {
            return InvalidArgs(message);
        }
        // Get has to return a variant. Without the QDBusVariant wrapper the bare map or string
        // would be sent, and ReadStatus in the client rejects a reply whose first value is not a
        // variant.
        return message.createReply(QVariant::fromValue(QDBusVariant(value)));
    }
    if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
        if (args.at(0).toString() != Ours()) {
            return InvalidArgs(message);
        }
        // Taken once, so that both entries describe the same moment.
        const QVariantMap status = StatusMap();
        QVariantMap all;
        all.insert(QStringLiteral("Status"), status);
        all.insert(QStringLiteral("Version"), status.value(QStringLiteral("Version")));
        return message.createReply(all);
    }
    return InvalidArgs(message);
}

void ControlService::CallMethod(const QDBusMessage& message) {
    const QString member = message.member();
    const QString signature = message.signature();
    if (member == QLatin1String("Pause")) {
        // A wrong signature is folded into 0, so one test refuses it together with a zero or
        // overlong pause; 86400 is still accepted, 86401 is not. The limit is checked again here
        // because callers other than our command line can reach this method.
        const uint seconds = signature == QLatin1String("u") ? message.arguments().at(0).toUInt() : 0;
        if (seconds == 0 || seconds > kLongestPauseSeconds) {
            connection_.send(InvalidArgs(message));
            return;
        }
        // The handler has returned before the reply goes out, unlike for the methods below, which
        // are answered first.
        handlers_.Pause(seconds);
        connection_.send(message.createReply());
        return;
    }
    // Points at the chosen handler so that the check for surplus arguments is written once. The
    // handler must be set, since calling an empty std::function throws.
    const std::function<void()>* plain = nullptr;
    if (member == QLatin1String("Show")) {
        plain = &handlers_.Show;
    } else if (member == QLatin1String("Resume")) {
        plain = &handlers_.Resume;
    } else if (member == QLatin1String("Quit")) {
        plain = &handlers_.Quit;
    } else {
        connection_.send(
            message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("Unknown method.")));
        return;
    }
    if (!signature.isEmpty()) {
        connection_.send(InvalidArgs(message));
        return;
    }
    // Replying first keeps a slow handler from running the caller into its timeout; the reply says
    // that the call was accepted, not that its work is finished.
    connection_.send(message.createReply());
    if (plain == &handlers_.Quit) {
        // After this turn of the loop, so that the reply is on its way first.
        QMetaObject::invokeMethod(
            this, [this] { handlers_.Quit(); }, Qt::QueuedConnection);
        return;
    }
    (*plain)();
}

// The explicit types decide what goes over the bus: uint becomes "u", int "i", qlonglong "x" and
// the string list "as". ReadField in the client matches both key and type and skips a mismatch
// silently, so a type changed here alone would make the field vanish there without an error.
QVariantMap ControlService::StatusMap() const {
    const InstanceStatus s = handlers_.Status();
    QStringList holders;
    for (const std::string& holder : s.Holders) {
        holders << QString::fromStdString(holder);
    }
    return {
        {QStringLiteral("Version"), QString::fromStdString(s.Version)},
        {QStringLiteral("Pid"), QVariant::fromValue<uint>(s.Pid)},
        {QStringLiteral("Display"), QString::fromStdString(s.Display)},
        {QStringLiteral("PeriodMinutes"), QVariant::fromValue<int>(s.PeriodMinutes)},
        {QStringLiteral("IdleTimeAvailable"), s.IdleTimeAvailable},
        {QStringLiteral("IdleSeconds"), QVariant::fromValue<uint>(s.IdleSeconds)},
        {QStringLiteral("HeldOff"), s.HeldOff},
        {QStringLiteral("Holders"), holders},
        {QStringLiteral("PausedUntil"), QVariant::fromValue<qlonglong>(s.PausedUntil)},
    };
}

}  // namespace norvaly
