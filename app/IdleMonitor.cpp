#include "app/IdleMonitor.h"

#include <algorithm>
#include <cstdint>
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

// A limit as a mark on the idle time; none for one that an idle time never passes.
std::optional<std::uint32_t> Mark(std::int64_t limitMs) {
    if (limitMs < 0 || limitMs >= static_cast<std::int64_t>(UINT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(limitMs);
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
      tickCount_(tickCount ? std::move(tickCount) : std::function<std::uint32_t()>(platform::MonotonicTicks)),
      attempts_([this] { powerOff_(); }, [this] { WithdrawPowerOff(); },
                [this] { return takeAnswer_ ? takeAnswer_() : std::nullopt; },
                [this](const std::string& line) {
                    if (report_) {
                        report_(line);
                    } else {
                        std::fprintf(stderr, "%s\n", line.c_str());
                    }
                }) {}

void IdleMonitor::SetPowerOffAnswers(std::function<std::optional<platform::PowerOffAnswer>()> takeAnswer,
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
    if (!host_.Previewing()) {
        host_.StopSound();
    }
}

void IdleMonitor::SetIdleWatch(std::function<bool(const platform::IdleWatch&)> watch) {
    watch_ = std::move(watch);
    watching_ = false;
}

std::optional<std::uint32_t> IdleMonitor::WatchFor(std::int64_t lastMinuteFrom, std::int64_t periodMs,
                                                   std::uint32_t idleMs) {
    watching_ = false;
    if (!watch_) {
        return std::nullopt;
    }
    platform::IdleWatch watch;
    const bool warning = lastWarningTick_.has_value();
    if (warning) {
        // The end of the period, and the return; the ticks between count the warning.
        if (!IsPast(idleMs, periodMs)) {
            watch.RiseAbove = Mark(periodMs);
        }
        // Input takes the idle time to about 0; half the start of the last minute is well clear of
        // where the reading stands, and stays where it is, so the source's alarm need not move each
        // tick. With a period of one minute every reading after an input is the last minute again:
        // the return is no news there, and the countdown stays as it always has.
        if (lastMinuteFrom > 0) {
            watch.DropBelow = static_cast<std::uint32_t>(std::max<std::int64_t>(lastMinuteFrom / 2, 1));
        }
    } else if (const auto mark = Mark(lastMinuteFrom)) {
        // The source's server sleeps until the mark, and the kernel may wake a long sleep late by a
        // thousandth of it (60 ms on a minute): the news comes a longest sleep early, and the
        // precise timer of that last stretch is on time.
        if (*mark <= static_cast<std::int64_t>(idleMs) + kLongestSleepMs) {
            return std::nullopt;
        }
        watch.RiseAbove = *mark - kLongestSleepMs;
    }  // else nothing to wait for: "Never", or a period never reached
    bool taken = watch_(watch);
    if (!taken && warning && watch.RiseAbove) {
        // A source that announces only the return (Wayland's "resumed"): the ticks of the warning
        // reach the period's end, at most one of them late.
        watch.RiseAbove.reset();
        taken = watch_(watch);
    }
    if (!taken) {
        return std::nullopt;
    }
    watching_ = true;
    if (!warning) {
        return kNoTick;
    }
    // Past the end the request is stamped at the tick rate, as it always is.
    return IsPast(idleMs, periodMs) ? kTickMs : kWatchedTickMs;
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

void IdleMonitor::Tick() {
    const std::int64_t minutes = settings_.PowerOffMinutes;
    if (minutes == 0) {
        // "Never": nothing to announce, nothing to wait for but a change of the settings.
        EndWarning();
        UserBack();
        WithdrawPowerOff();
        nextTickMs_ = WatchFor(-1, -1, 0).value_or(kLongestSleepMs);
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
        if (!host_.Previewing()) {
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
    nextTickMs_ = WatchFor(lastMinuteFrom, minutes * kMillisecondsPerMinute, idleMs)
                      .value_or(SleepFor(lastMinuteFrom, idleMs, readAt));
}

}  // namespace norvaly
