#include "platform/core/Event.h"

#include <chrono>

namespace norvaly::platform {

TEvent::TEvent(bool InitialState, std::string Name) : signaled_(InitialState), name_(std::move(Name)) {}

void TEvent::SetEvent() {
    {
        std::lock_guard lock(lock_);
        signaled_ = true;
    }
    cv_.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard lock(lock_);
    signaled_ = false;
}

TWaitResult TEvent::WaitFor(std::uint32_t TimeoutMs) {
    std::unique_lock lock(lock_);
    if (TimeoutMs == kWaitForever) {
        cv_.wait(lock, [this] { return signaled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return signaled_; })) {
        return TWaitResult::wrTimeout;
    }
    signaled_ = false;
    return TWaitResult::wrSignaled;
}

}  // namespace norvaly::platform
