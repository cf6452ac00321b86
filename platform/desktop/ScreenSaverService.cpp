#include "platform/desktop/ScreenSaverService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/desktop/HolderName.h"

namespace norvaly::platform {

namespace {

const QString kName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPaths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// RequestName's flags and its answer for "now the primary owner".
constexpr uint kAllowReplacement = 0x1;
constexpr uint kDoNotQueue = 0x4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;

}  // namespace

ScreenSaverService::ScreenSaverService(const QDBusConnection& bus, int queueLookMs)
    : bus_(bus),
      callers_(std::make_unique<QDBusServiceWatcher>(QString(), bus_,
                                                     QDBusServiceWatcher::WatchForUnregistration)) {
    connect(callers_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& caller) { Forget(caller); });
    for (const QString& path : kPaths) {
        bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
    }
    bus_.connect(kBus, kBusPath, kBus, QStringLiteral("NameLost"), this, SLOT(OnNameLost(QString)));
    bus_.connect(kBus, kBusPath, kBus, QStringLiteral("NameAcquired"), this, SLOT(OnNameAcquired(QString)));

    queueLook_.setInterval(queueLookMs);
    connect(&queueLook_, &QTimer::timeout, this, [this] { LookAtQueue(); });
    queueLook_.start();

    QDBusMessage request = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("RequestName"));
    request.setArguments({kName, kAllowReplacement | kDoNotQueue});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(request, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        nameAnswered_ = true;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("u")) {
            const uint answer = reply.arguments().at(0).toUInt();
            ownsName_ = ownsName_ || answer == kPrimaryOwner || answer == kAlreadyOwner;
        }
    });
}

ScreenSaverService::~ScreenSaverService() {
    for (const QString& path : kPaths) {
        bus_.unregisterObject(path);
    }
    if (ownsName_) {
        QDBusMessage release =
            QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ReleaseName"));
        release.setArguments({kName});
        bus_.send(release);  // no reply waited for: the bus frees it anyway when we go
    }
}

void ScreenSaverService::QueueNews(bool requestsWatched) {
    if (requestsWatched) {
        queueLook_.stop();
    } else if (!queueLook_.isActive()) {
        queueLook_.start();
    }
    LookAtQueue();
}

void ScreenSaverService::LookAtQueue() {
    if (!ownsName_) {
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ListQueuedOwners"));
    ask.setArguments({kName});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // The first in the list is the owner, this program; anyone after it is a desktop's service.
        if (ownsName_ && reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("as") &&
            reply.arguments().at(0).toStringList().size() > 1) {
            QDBusMessage release = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ReleaseName"));
            release.setArguments({kName});
            bus_.send(release);
            ownsName_ = false;
        }
    });
}

void ScreenSaverService::OnNameLost(const QString& name) {
    if (name == kName) {
        ownsName_ = false;
    }
}

void ScreenSaverService::OnNameAcquired(const QString& name) {
    if (name == kName) {
        ownsName_ = true;
    }
}

IdleInhibition ScreenSaverService::Current(std::uint32_t) const {
    IdleInhibition hold;
    for (const auto& [cookie, inhibition] : inhibitions_) {
        hold.Inhibited = true;
        std::string name = WhoAndWhy(inhibition.Application, inhibition.Reason);
        if (!name.empty() && std::find(hold.Holders.begin(), hold.Holders.end(), name) == hold.Holders.end()) {
            hold.Holders.push_back(std::move(name));
        }
    }
    return hold;
}

uint ScreenSaverService::Inhibit(const QString& application, const QString& reason) {
    if (!calledFromDBus()) {
        return 0;
    }
    if (inhibitions_.size() >= kMostInhibitions) {
        sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("Too many inhibitions"));
        return 0;
    }
    const QString caller = message().service();
    // Cookies are never 0 (some clients take 0 for "failed") and never reused while held.
    while (nextCookie_ == 0 || inhibitions_.count(nextCookie_) != 0) {
        ++nextCookie_;
    }
    const uint cookie = nextCookie_++;
    const bool known = std::any_of(inhibitions_.begin(), inhibitions_.end(),
                                   [&](const auto& entry) { return entry.second.Caller == caller; });
    inhibitions_[cookie] = {caller, application, reason};
    if (!known) {
        callers_->addWatchedService(caller);
        CheckStillThere(caller);
    }
    Changed();
    return cookie;
}

void ScreenSaverService::UnInhibit(uint cookie) {
    if (!calledFromDBus()) {
        return;
    }
    const auto found = inhibitions_.find(cookie);
    // Only its own caller ends an inhibition.
    if (found == inhibitions_.end() || found->second.Caller != message().service()) {
        return;
    }
    const QString caller = found->second.Caller;
    inhibitions_.erase(found);
    if (std::none_of(inhibitions_.begin(), inhibitions_.end(),
                     [&](const auto& entry) { return entry.second.Caller == caller; })) {
        callers_->removeWatchedService(caller);
    }
    Changed();
}

void ScreenSaverService::CheckStillThere(const QString& caller) {
    // The watch starts with a match rule the bus may get after the caller has already left.
    QDBusMessage ask = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("NameHasOwner"));
    ask.setArguments({caller});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, caller] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("b") &&
            !reply.arguments().at(0).toBool()) {
            Forget(caller);
        }
    });
}

void ScreenSaverService::Forget(const QString& caller) {
    const std::size_t before = inhibitions_.size();
    std::erase_if(inhibitions_, [&](const auto& entry) { return entry.second.Caller == caller; });
    callers_->removeWatchedService(caller);
    if (inhibitions_.size() != before) {
        Changed();
    }
}

}  // namespace norvaly::platform
