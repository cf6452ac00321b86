#include "app/IdleTimer.h"

#include <poll.h>

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include "app/ExceptionHandler.h"
#include "app/IdleMonitor.h"

namespace norvaly {

IdleTimer::IdleTimer(QWidget& owner, IdleMonitor& monitor, std::function<std::uint32_t()> readIdle,
                     int newsDescriptor, std::function<void()> tick)
    : Timer(new QTimer(&owner)),
      owner_(owner),
      monitor_(monitor),
      readIdle_(std::move(readIdle)),
      newsDescriptor_(newsDescriptor),
      tick_(std::move(tick)) {
    Timer->setObjectName(QStringLiteral("Timer"));
    // The tick may sleep for seconds; a coarse timer could then fire a tick's length late.
    Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(Timer, &QTimer::timeout, &owner_, [this] { Guarded(tick_); });
}

void IdleTimer::ListenForNews() {
    if (newsDescriptor_ < 0 || news_ != nullptr) {
        return;
    }
    news_ = new QSocketNotifier(newsDescriptor_, QSocketNotifier::Read, &owner_);
    QObject::connect(news_, &QSocketNotifier::activated, &owner_, [this] { Guarded([this] { News(); }); });
}

void IdleTimer::Arm(std::uint32_t ms) {
    // Only a started watch: until the first showing starts it there are no ticks.
    if (!begun_) {
        return;
    }
    if (ms == IdleMonitor::kNoTick) {
        Timer->stop();  // the idle source's news wakes the next tick
    } else if (!Timer->isActive() || Timer->interval() != static_cast<int>(ms)) {
        Timer->start(static_cast<int>(ms));
    }
}

void IdleTimer::News() {
    // Read now, so that the news is timed as it comes, not when a sleeping tick wakes; the
    // reading may have moved, so the next tick comes soon.
    Arm(IdleMonitor::kTickMs);
    // A descriptor the reading does not drain (a broken connection) would wake us for ever;
    // without it the longest sleep still bounds how late news is seen. A second look allows for
    // news that came during the first.
    for (int look = 0; look < 2; ++look) {
        readIdle_();
        pollfd fd{.fd = newsDescriptor_, .events = POLLIN, .revents = 0};
        if (poll(&fd, 1, 0) == 0) {
            if (monitor_.Watching()) {
                tick_();  // the news is a mark the tick asked for: act on it now
            }
            return;
        }
    }
    news_->setEnabled(false);
    monitor_.SetIdleWatch({});  // no news can come any more: the tick reads by itself
}

}  // namespace norvaly
