#include "app/CountdownNotification.h"

#include <utility>

namespace norvaly {

CountdownNotification::CountdownNotification(std::unique_ptr<platform::Notifications> server)
    : server_(std::move(server)) {
    server_->OnClosed = [this](std::uint32_t id, bool byUser) {
        if (id != 0 && id == id_) {
            id_ = 0;
            sent_.clear();
            dismissed_ = dismissed_ || byUser;  // expired: the next message shows it again
        }
    };
}

CountdownNotification::~CountdownNotification() {
    if (id_ != 0) {
        server_->Close(id_);
    }
    server_->OnClosed = nullptr;
}

void CountdownNotification::Show(const QString& message) {
    shown_ = true;
    wanted_ = message;
    SendNewest();
}

void CountdownNotification::Withdraw() {
    shown_ = false;
    dismissed_ = false;
    noServer_ = false;
    wanted_.clear();
    sent_.clear();
    if (id_ != 0) {
        server_->Close(id_);
        id_ = 0;
    }
    // A Notify still in flight is closed when its id comes back.
}

void CountdownNotification::SendNewest() {
    if (inFlight_ || !shown_ || dismissed_ || noServer_ || wanted_ == sent_) {
        return;
    }
    inFlight_ = true;
    sent_ = wanted_;
    platform::NotificationText text;
    text.Summary = QStringLiteral("Norvaly");
    text.Body = wanted_;
    text.Urgency = platform::NotificationUrgency::Critical;
    text.ExpireMs = kExpireMs;
    server_->Notify(id_, text, [this](const platform::NotifyAnswer& answer) { Answered(answer); });
}

void CountdownNotification::Answered(const platform::NotifyAnswer& answer) {
    inFlight_ = false;
    if (!answer.Id) {
        sent_.clear();  // it failed: the next message tries again
        noServer_ = answer.NoServer && shown_;
        return;
    }
    const std::uint32_t id = *answer.Id;
    if (!shown_) {
        server_->Close(id);  // the user came back while it was on its way
        return;
    }
    id_ = id;
    SendNewest();
}

}  // namespace norvaly
