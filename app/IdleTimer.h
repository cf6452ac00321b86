#pragma once
// IdleTimer: the timer that runs the idle tick, and the idle source's news that wakes it. Nothing
// ticks until the watch begins; each tick then says how long the next one waits, and a wait of
// IdleMonitor::kNoTick leaves the next tick to the news.
#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;
class QWidget;

namespace norvaly {

class IdleMonitor;

class IdleTimer {
  public:
    // `readIdle` reads the idle source, which drains its news from `newsDescriptor` (< 0: none);
    // `tick` runs one tick. `owner` and `monitor` must outlive the timer.
    IdleTimer(QWidget& owner, IdleMonitor& monitor, std::function<std::uint32_t()> readIdle, int newsDescriptor,
              std::function<void()> tick);

    // Listens for the idle source's news (from the window's first showing on).
    void ListenForNews();
    // The watch has begun: from now on Arm sets the timer.
    void Begin() { begun_ = true; }
    // The next tick in `ms` (kNoTick: on news); only once the watch has begun.
    void Arm(std::uint32_t ms);

    QTimer* const Timer;

  private:
    void News();

    QWidget& owner_;
    IdleMonitor& monitor_;
    std::function<std::uint32_t()> readIdle_;
    int newsDescriptor_;
    std::function<void()> tick_;
    QSocketNotifier* news_ = nullptr;
    bool begun_ = false;
};

}  // namespace norvaly
