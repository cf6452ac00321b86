#pragma once
// The idle tick: announces the last minute, withdraws it when the user returns, and asks for
// power-off once the whole period has passed and the warning has run for a whole minute.
//
// Between ticks it says how long the timer may sleep: the idle time cannot grow faster than the
// clock, so nothing can happen before (start of the last minute - idle time just read). Each
// long sleep is followed by one tick at the tick rate, for sources that answer a reading late.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/PowerOffAttempts.h"
#include "app/Settings.h"
#include "platform/idle/LastInput.h"

namespace norvaly {

// What the tick needs from the settings window. The window implements it; tests fake it.
class IdleMonitorHost {
  public:
    virtual ~IdleMonitorHost() = default;
    virtual bool ShowHint() const = 0;  // the countdown flag
    virtual bool HasCountdownWindow() const = 0;
    virtual void CreateCountdownWindow() = 0;  // create, remember and show it
    virtual void DestroyCountdownWindow() = 0;
    virtual void PlayItem(const std::string& path) = 0;
    virtual void StopSound() = 0;
    virtual bool Previewing() const = 0;  // a preview started from the settings window is on
    virtual bool SoundPlaying() const = 0;           // the alarm or a preview
    // logind refused power-off (`reason` in words) / the refusal no longer stands.
    virtual void ShowRefusal(const std::string& /*reason*/) {}
    virtual void ClearRefusal() {}
};

class IdleMonitor {
  public:
    static constexpr std::uint32_t kTickMs = 100;
    // The longest sleep outside the last minute, so that an idle reading that jumps (a source
    // that comes back, a hold-off that ends) is seen soon.
    static constexpr std::uint32_t kLongestSleepMs = 5000;
    // The warning the user gets before any power-off request, counted on the program's clock.
    static constexpr std::uint32_t kWholeWarningMs = 59000;
    // A longer gap between two ticks of the warning (the program or the machine stalled) counts
    // only this much: a countdown nobody could see does not count as warning.
    static constexpr std::uint32_t kLongestCountedGapMs = 1000;
    // NextTickMs when no tick is due: the idle source announces what the next one would act on.
    static constexpr std::uint32_t kNoTick = 0;
    // The tick of a last minute whose end and return the idle source announces: once a second,
    // so that every gap of the warning counts whole.
    static constexpr std::uint32_t kWatchedTickMs = kLongestCountedGapMs;

    // `tickCount`: the program's monotonic clock in ms (MonotonicTicks when empty).
    IdleMonitor(const Settings& settings, IdleMonitorHost& host,
                std::function<std::uint32_t()> idleMilliseconds, std::function<void()> powerOff,
                std::function<void()> withdrawPowerOff = {}, std::function<std::uint32_t()> tickCount = {});

    // One tick of the timer.
    void Tick();

    // Whether an idle reading may be one query old; only then does a long sleep get a follow-up tick.
    void SetReadingsLag(bool lag) { readingsLag_ = lag; }

    // Asked on every tick past the start of the last minute (the source's ConfirmIdle): the
    // countdown starts, and power-off is requested, only on a tick it answers true. Empty: the
    // reading is trusted.
    void SetConfirmIdle(std::function<bool()> confirm) { confirmIdle_ = std::move(confirm); }

    // Lets the tick ask the idle source for news instead of reading it often (LastInputSource::Watch).
    // Empty: every sleep is worked out from the reading alone.
    void SetIdleWatch(std::function<bool(const platform::IdleWatch&)> watch);
    // Whether the last tick's marks were taken, so that news of the source is what the next tick is for.
    bool Watching() const { return watching_; }

    // How long the timer may wait before the next tick, as the last tick worked it out (kNoTick: until news).
    std::uint32_t NextTickMs() const { return nextTickMs_; }

    // Where logind's answers to the requests come from (PowerOffRequest::TakeAnswer); without it
    // every tick past the period asks. `report` gets one line per distinct refusal (stderr when
    // empty).
    void SetPowerOffAnswers(std::function<std::optional<platform::PowerOffAnswer>()> takeAnswer,
                            std::function<void(const std::string&)> report = {});

  private:
    void WithdrawPowerOff();
    void CountWarning(std::uint32_t now);
    void EndWarning();
    void UserBack();
    void ShowRefusal();
    std::uint32_t SleepFor(std::int64_t lastMinuteFrom, std::uint32_t idleMs, std::uint32_t readAt);
    // The next tick when the source takes the marks that matter now, else nothing.
    std::optional<std::uint32_t> WatchFor(std::int64_t lastMinuteFrom, std::int64_t periodMs, std::uint32_t idleMs);

    const Settings& settings_;
    IdleMonitorHost& host_;
    std::function<std::uint32_t()> idleMilliseconds_;
    std::function<void()> powerOff_;
    std::function<void()> withdrawPowerOff_;  // every tick that does not ask for power-off
    std::function<std::uint32_t()> tickCount_;
    std::function<bool()> confirmIdle_;
    std::function<std::optional<platform::PowerOffAnswer>()> takeAnswer_;
    std::function<void(const std::string&)> report_;
    PowerOffAttempts attempts_;
    std::string refusalShown_;

    // The warning of the current idle stretch: when the previous tick saw the last minute, and
    // how much warning has been counted since the first one did.
    std::optional<std::uint32_t> lastWarningTick_;
    std::uint32_t warnedMs_ = 0;
    bool readingsLag_ = true;
    std::uint32_t nextTickMs_ = kTickMs;
    std::function<bool(const platform::IdleWatch&)> watch_;
    bool watching_ = false;
};

}  // namespace norvaly
