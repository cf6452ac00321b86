#pragma once
// The running instance's service on the session bus (ControlBus.h): the command line of a later
// start talks to it. Each call is answered only once the bus has said that its sender runs as
// this user; a call of any other shape does nothing.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <functional>

#include "app/InstanceStatus.h"

namespace norvaly {

struct ControlHandlers {
    std::function<void()> Show;
    std::function<void(std::uint32_t seconds)> Pause;  // 1 s .. 24 h
    std::function<void()> Resume;
    std::function<void()> Quit;  // called after the reply has been queued
    std::function<InstanceStatus()> Status;
};

class ControlService final : public QDBusVirtualObject {
    Q_OBJECT
  public:
    ControlService(QDBusConnection connection, ControlHandlers handlers, QObject* parent = nullptr);
    ~ControlService() override;

    // Exports the object and takes the well-known name, or queues for it while another owner has
    // it; false when there is no bus.
    bool Publish();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    void CheckedDispatch(const QDBusMessage& message);
    void Dispatch(const QDBusMessage& message);
    QDBusMessage PropertiesReply(const QDBusMessage& message) const;
    void CallMethod(const QDBusMessage& message);
    QVariantMap StatusMap() const;

    QDBusConnection connection_;
    ControlHandlers handlers_;
    bool published_ = false;
};

}  // namespace norvaly
