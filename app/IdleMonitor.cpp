#include "app/IdleMonitor.h"

#include <utility>

namespace norvaly {

IdleMonitor::IdleMonitor(const Settings& settings, IdleMonitorHost& host,
                         std::function<std::uint32_t()> idleMilliseconds, std::function<void()> powerOff)
    : settings_(settings),
      host_(host),
      idleMilliseconds_(std::move(idleMilliseconds)),
      powerOff_(std::move(powerOff)) {}

void IdleMonitor::TimerTimer() {
    // Placeholder until the tick is written.
}

}  // namespace norvaly
