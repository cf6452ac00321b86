#pragma once
// Auto-reset event: SetEvent lets exactly one waiter through (or the next one to wait) and the event
// resets itself. The name is only a label; no other process can open it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace norvaly::platform {

enum class TWaitResult { wrSignaled, wrTimeout };

inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

class TEvent {
  public:
    explicit TEvent(bool InitialState = false, std::string Name = {});

    void SetEvent();
    void ResetEvent();
    // Waits up to TimeoutMs milliseconds (kWaitForever: no limit) and takes the signal.
    TWaitResult WaitFor(std::uint32_t TimeoutMs);

    const std::string& Name() const { return name_; }

  private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool signaled_;
    std::string name_;
};

}  // namespace norvaly::platform
