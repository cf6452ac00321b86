#pragma once
// A desktop-wide shortcut through the desktop portal's GlobalShortcuts interface, for Wayland
// sessions, where an X11 key grab only works while an X11 window has the focus. The portal's
// backend decides whether it is offered (KDE's is; GNOME 43's and wlroots' are not) and lets the
// user confirm or change the key. Everything is asynchronous: nothing waits on the portal.
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class QDBusMessage;

namespace norvaly::platform {

class GlobalShortcutPortal final : public QObject {
    Q_OBJECT
  public:
    enum class State { Asking, Bound, Unavailable };

    // `id` names the shortcut to the portal, `description` is what the desktop shows the user,
    // `preferredTrigger` the key asked for ("ALT+s"). `onActivated` runs on each press once bound.
    GlobalShortcutPortal(QDBusConnection bus, QString id, QString description, QString preferredTrigger,
                         std::function<void()> onActivated);
    ~GlobalShortcutPortal() override;

    // Asks the portal; the state then changes once, to Bound or Unavailable.
    void Start();
    State CurrentState() const { return state_; }
    void SetOnStateChange(std::function<void()> onStateChange) { onStateChange_ = std::move(onStateChange); }

  private:
    void CreateSession();
    void BindShortcut();
    // Calls `method` whose answer comes as the Response of a request object named by `token`,
    // subscribed to before the call so that no answer is missed.
    void Request(const QString& method, QList<QVariant> arguments, const QString& token,
                 void (GlobalShortcutPortal::*onResponse)(uint, const QVariantMap&));
    void SessionCreated(uint response, const QVariantMap& results);
    void ShortcutBound(uint response, const QVariantMap& results);
    void Finish(State state);

  private Q_SLOTS:
    void Response(uint response, const QVariantMap& results);
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

  private:
    QDBusConnection bus_;
    QString id_, description_, trigger_;
    std::function<void()> onActivated_;
    std::function<void()> onStateChange_;
    State state_ = State::Asking;
    QString requestPath_;
    void (GlobalShortcutPortal::*onResponse_)(uint, const QVariantMap&) = nullptr;
    QString session_;
};

}  // namespace norvaly::platform
