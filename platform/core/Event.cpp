#include "platform/core/Event.h"

#include <chrono>

namespace norvaly::platform {

TEvent::TEvent(bool InitialState, std::string Name) : FSignaled(InitialState), FName(std::move(Name)) {}

void TEvent::SetEvent() {
    {
        std::lock_guard lock(FLock);
        FSignaled = true;
    }
    FCv.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard lock(FLock);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(std::uint32_t TimeoutMs) {
    std::unique_lock lock(FLock);
    if (TimeoutMs == INFINITE) {
        FCv.wait(lock, [this] { return FSignaled; });
    } else if (!FCv.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FSignaled; })) {
        return TWaitResult::wrTimeout;
    }
    FSignaled = false;
    return TWaitResult::wrSignaled;
}

}  // namespace norvaly::platform
