#include "platform/desktop/ScreenSaverCallsInhibitor.h"

#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <utility>

#include "platform/desktop/HolderName.h"

namespace norvaly::platform {

ScreenSaverCallsInhibitor::ScreenSaverCallsInhibitor(std::string busAddress, std::string ownName,
                                                     std::chrono::milliseconds ownerRetry,
                                                     std::function<void(bool)> onNameNews)
    : onNameNews_(std::move(onNameNews)) {
    std::function<void()> nameNews;
    if (onNameNews_) {
        nameNews = [this] {
            QMetaObject::invokeMethod(
                &mainThread_, [this] { onNameNews_(watch_->OwnNameWatched()); }, Qt::QueuedConnection);
        };
    }
    watch_ = std::make_unique<dbus::ScreenSaverCallWatch>(
        std::move(busAddress), std::move(ownName),
        [this] {
            QMetaObject::invokeMethod(
                &mainThread_, [this] { Changed(); }, Qt::QueuedConnection);
        },
        ownerRetry, std::move(nameNews));
}

// The watch first, so that no news is posted once mainThread_ (and what was posted to it) goes.
ScreenSaverCallsInhibitor::~ScreenSaverCallsInhibitor() {
    watch_.reset();
}

IdleInhibition ScreenSaverCallsInhibitor::Current(std::uint32_t) const {
    IdleInhibition hold;
    for (const dbus::WatchedInhibition& one : watch_->Current()) {
        hold.Inhibited = true;
        std::string name =
            WhoAndWhy(QString::fromStdString(one.Application), QString::fromStdString(one.Reason));
        if (!name.empty() && std::find(hold.Holders.begin(), hold.Holders.end(), name) == hold.Holders.end()) {
            hold.Holders.push_back(std::move(name));
        }
    }
    return hold;
}

}  // namespace norvaly::platform
