#pragma once
// The countdown's second channel: while the countdown window is up, one critical notification
// says the same message, replaced as the message changes, and withdrawn the moment the window
// goes. Nothing here waits on the server: one request is in flight at a time, the newest message
// is sent when it answers, and a notification whose id comes back after the window has gone is
// closed then. One the user dismissed stays away until the next countdown, and so does a
// desktop with no notification server: it is asked again at the next countdown, not each second.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/desktop/Notifications.h"

namespace norvaly {

class CountdownNotification {
  public:
    explicit CountdownNotification(std::unique_ptr<platform::Notifications> server);
    ~CountdownNotification();  // closes a notification still shown
    CountdownNotification(const CountdownNotification&) = delete;
    CountdownNotification& operator=(const CountdownNotification&) = delete;

    // The countdown says `message` now.
    void Show(const QString& message);
    // The countdown has gone.
    void Withdraw();

    // Servers honour an expiry; each replacement starts it again, so a notification outlives a
    // program that could not close it by this much at most.
    static constexpr int kExpireMs = 5000;

  private:
    void SendNewest();
    void Answered(const platform::NotifyAnswer& answer);

    std::unique_ptr<platform::Notifications> server_;
    bool shown_ = false;      // the countdown is up
    bool dismissed_ = false;  // the user closed this countdown's notification
    bool noServer_ = false;   // this countdown found no server to show it
    bool inFlight_ = false;   // a Notify has not been answered yet
    std::uint32_t id_ = 0;    // the server's notification, 0: none
    QString wanted_;
    QString sent_;
};

}  // namespace norvaly
