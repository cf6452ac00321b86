#pragma once
// The 100 ms idle tick: announces the last minute, withdraws it when the user
// returns, and asks for power-off once the whole period has passed.
#include <cstdint>
#include <functional>
#include <string>

#include "app/Settings.h"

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
    virtual std::string PreviewCaption() const = 0;  // "&Preview" or "&Stop"
};

class IdleMonitor {
  public:
    IdleMonitor(const Settings& settings, IdleMonitorHost& host,
                std::function<std::uint32_t()> idleMilliseconds, std::function<void()> powerOff,
                std::function<void()> withdrawPowerOff = {});

    // One tick of the timer.
    void TimerTimer();

  private:
    void WithdrawPowerOff();

    const Settings& settings_;
    IdleMonitorHost& host_;
    std::function<std::uint32_t()> idleMilliseconds_;
    std::function<void()> powerOff_;
    std::function<void()> withdrawPowerOff_;  // every tick that does not ask for power-off
};

}  // namespace norvaly
