#pragma once
// The desktop's notification service (org.freedesktop.Notifications) as the program uses it:
// show or replace one notification, close it, and hear when the server closed it. Every call
// returns at once; answers come later on the main thread.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace norvaly::platform {

enum class NotificationUrgency { Low, Normal, Critical };

// What a Notify came back with.
struct NotifyAnswer {
    std::optional<std::uint32_t> Id;  // the server's id; none: it failed, or there is no server
    bool NoServer = false;            // nobody owns the name, so asking again is no use for now
};

struct NotificationText {
    QString Summary;
    QString Body;
    NotificationUrgency Urgency = NotificationUrgency::Normal;
    // How long the server keeps it without a newer one; a safety net should the program not be
    // there to close it.
    int ExpireMs = -1;
};

class Notifications {
  public:
    virtual ~Notifications() = default;
    // `replaces`: the id of the notification to replace, 0 for a new one. `done` gets the
    // server's answer; never called once this object has gone.
    virtual void Notify(std::uint32_t replaces, const NotificationText& text,
                        std::function<void(NotifyAnswer)> done) = 0;
    virtual void Close(std::uint32_t id) = 0;

    // The server closed notification `id` itself; `byUser`: the user dismissed it.
    std::function<void(std::uint32_t id, bool byUser)> OnClosed;
};

}  // namespace norvaly::platform
