#include "app/IdleMonitor.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/core/Tick.h"

namespace norvaly {

namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60 * 1000;

// Whether the idle time is past `limitMs`. The limit is worked out in 64 bits, so a period
// edited into config.ini far beyond the 32-bit range is never reached, and a negative one never
// counts as passed, instead of wrapping to some arbitrary short time.
bool IsPast(std::uint32_t idleMs, std::int64_t limitMs) {
    return limitMs >= 0 && static_cast<std::int64_t>(idleMs) > limitMs;
}

}  // namespace

IdleMonitor::IdleMonitor(const Settings& settings, IdleMonitorHost& host,
                         std::function<std::uint32_t()> idleMilliseconds, std::function<void()> powerOff,
                         std::function<void()> withdrawPowerOff, std::function<std::uint32_t()> tickCount)
    : settings_(settings),
      host_(host),
      idleMilliseconds_(std::move(idleMilliseconds)),
      powerOff_(std::move(powerOff)),
      withdrawPowerOff_(std::move(withdrawPowerOff)),
      tickCount_(tickCount ? std::move(tickCount) : std::function<std::uint32_t()>(platform::GetTickCount)),
      attempts_([this] { powerOff_(); }, [this] { WithdrawPowerOff(); },
                [this] { return takeAnswer_ ? takeAnswer_() : std::nullopt; },
                [this](const std::string& line) {
                    if (report_) {
                        report_(line);
                    } else {
                        std::fprintf(stderr, "%s\n", line.c_str());
                    }
                }) {}

void IdleMonitor::SetPowerOffAnswers(std::function<std::optional<platform::ExitAnswer>()> takeAnswer,
                                     std::function<void(const std::string&)> report) {
    takeAnswer_ = std::move(takeAnswer);
    report_ = std::move(report);
}

void IdleMonitor::UserBack() {
    attempts_.UserBack();
    ShowRefusal();
}

void IdleMonitor::ShowRefusal() {
    const std::string& refusal = attempts_.Refusal();
    if (refusal == refusalShown_) {
        return;
    }
    refusalShown_ = refusal;
    if (refusal.empty()) {
        host_.ClearRefusal();
        return;
    }
    host_.ShowRefusal(refusal);
    // Nobody is there to hear it, and the machine stays on: the alarm would only go on for ever.
    if (host_.PreviewCaption() == "&Preview") {
        host_.StopSound();
    }
}

void IdleMonitor::WithdrawPowerOff() {
    if (withdrawPowerOff_) {
        withdrawPowerOff_();
    }
}

void IdleMonitor::CountWarning(std::uint32_t now) {
    if (lastWarningTick_) {
        const std::uint32_t gap = std::min(now - *lastWarningTick_, kLongestCountedGapMs);
        warnedMs_ = std::min(warnedMs_ + gap, kWholeWarningMs);
    } else {
        warnedMs_ = 0;  // the first tick of the warning
    }
    lastWarningTick_ = now;
}

void IdleMonitor::EndWarning() {
    lastWarningTick_.reset();
    warnedMs_ = 0;
}

std::uint32_t IdleMonitor::SleepFor(std::int64_t lastMinuteFrom, std::uint32_t idleMs, std::uint32_t readAt) {
    if (lastWarningTick_ || host_.HasCountdownWindow() || host_.SoundPlaying()) {
        return kTickMs;
    }
    if (readingsLag_ && nextTickMs_ > kTickMs) {
        // After a long sleep, one tick at the tick rate: a source that answers one reading late
        // (Mutter's asynchronous query) gave this tick an answer as old as the sleep, and the
        // next long sleep is worked out from a fresh one.
        return kTickMs;
    }
    if (lastMinuteFrom < 0) {
        return kLongestSleepMs;  // a negative period is never reached
    }
    // The last minute begins once the idle time is past lastMinuteFrom; it grows at most as fast
    // as the clock, so that is at least (lastMinuteFrom - idleMs + 1) ms after the reading.
    const std::int64_t earliest =
        lastMinuteFrom - static_cast<std::int64_t>(idleMs) + 1 -
        static_cast<std::int64_t>(static_cast<std::uint32_t>(tickCount_() - readAt));
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(earliest, kTickMs, kLongestSleepMs));
}

void IdleMonitor::TimerTimer() {
    const std::int64_t minutes = settings_.PowerOffMinutes;
    if (minutes == 0) {
        // "Never": nothing to announce, nothing to wait for but a change of the settings.
        EndWarning();
        UserBack();
        WithdrawPowerOff();
        nextTickMs_ = kLongestSleepMs;
        return;
    }

    const std::int64_t lastMinuteFrom = (minutes - 1) * kMillisecondsPerMinute;
    // The clock is read first: the reading is then no older than readAt, and a sleep counted from
    // readAt can only end early.
    std::uint32_t readAt = tickCount_();
    std::uint32_t idleMs = idleMilliseconds_();
    bool tookTime = false;
    // Asked on every tick of the last minute, so that a check is fresh when power-off is due; an
    // unconfirmed reading starts no countdown.
    const bool confirmed = IsPast(idleMs, lastMinuteFrom) && (!confirmIdle_ || confirmIdle_());
    if (IsPast(idleMs, lastMinuteFrom) && (confirmed || lastWarningTick_)) {
        // The last minute: announce it, and keep the alarm going.
        CountWarning(readAt);
        if (host_.ShowHint() && !host_.HasCountdownWindow()) {
            host_.CreateCountdownWindow();
        }
        if (settings_.SoundEnabled && !settings_.SoundFile.empty() && attempts_.Refusal().empty()) {
            // Starting the alarm opens the file and waits for the device; a playing one is left.
            tookTime = !host_.SoundPlaying();
            host_.PlayItem(settings_.SoundFile);
        }
    } else {
        // Not yet, or the user is back: the next warning starts from nothing.
        EndWarning();
        if (host_.HasCountdownWindow()) {
            host_.DestroyCountdownWindow();
        }
        // A preview started from the settings window keeps playing.
        if (host_.PreviewCaption() == "&Preview") {
            host_.StopSound();
        }
    }

    if (tookTime) {
        // The user may have come back while the alarm started.
        readAt = tickCount_();
        idleMs = idleMilliseconds_();
    }
    // Power-off only after a whole minute of warning, however far the idle time has jumped.
    const bool pastPeriod = IsPast(idleMs, minutes * kMillisecondsPerMinute);
    if (pastPeriod && lastWarningTick_ && warnedMs_ >= kWholeWarningMs && confirmed) {
        attempts_.Want(readAt);
        ShowRefusal();
    } else {
        // A request made by an earlier tick must not reach the system once this one disagrees.
        attempts_.Hold();
        if (!pastPeriod) {
            // Requests are only made past the period, so a reading below it is a return (with a
            // one-minute period even while the warning goes on): their answers count no more.
            UserBack();
        }
    }
    nextTickMs_ = SleepFor(lastMinuteFrom, idleMs, readAt);
}

}  // namespace norvaly
