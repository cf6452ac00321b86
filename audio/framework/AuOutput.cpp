/*
 * Controls the runs of an output from the main thread while a worker thread does the playing. Run
 * and StopRun only put requests to the worker; a synchronous stop then waits, still serving the
 * calls the worker synchronises to the main thread. Changing the input and shutting down are both
 * built on that synchronous stop, so Input is not replaced under a run in progress. Event
 * properties and the failure message cross threads as copies made under PropertyLock.
 */
#include "audio/framework/AuOutput.h"

#include "audio/framework/AuException.h"
#include "audio/framework/AuThread.h"
#include "audio/framework/EventHandler.h"
#include "platform/core/Synchronize.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace norvaly {

// The event thread acquired here is released once in ShutDown, whose FShutDown guard keeps the
// pair balanced when both BeforeDestruction and the destructor call it.
TAuOutput::TAuOutput(platform::TComponent* AOwner) : platform::TComponent(AOwner) {
    Worker = std::make_unique<TAuThread>(*this);
    AcquireEventHandler();
}

TAuOutput::~TAuOutput() {
    // Normally done by BeforeDestruction; kept for an output deleted without it.
    ShutDown();
}

void TAuOutput::BeforeDestruction() {
    ShutDown();
    platform::TComponent::BeforeDestruction();
}

void TAuOutput::ShutDown() {
    if (FShutDown) {
        return;
    }
    FShutDown = true;
    // From here on no handler of this output runs, not even one the event thread has already taken.
    if (TEventHandler* handler = EventHandler()) {
        handler->ForgetSender(*this);
    }
    StopRun(false);
    Worker->Terminate();
    // Wake it (repeatedly, should it park again) until it has ended; keep the main thread's calls going.
    while (!Worker->WaitFor(std::chrono::milliseconds(1))) {
        Worker->Resume();
        platform::CheckSynchronize();
    }
    if (TEventHandler* handler = EventHandler()) {
        handler->EndForgetSender(*this);
    }
    Worker.reset();
    // The registration is kept until the worker is gone: a call run by CheckSynchronize above may
    // destroy the input, and Notification must still be able to clear Input then.
    if (Input != nullptr) {
        Input->RemoveFreeNotification(*this);
    }
    ReleaseEventHandler();
}

bool TAuOutput::Busy() const {
    return Worker && Worker->RunRequestedOrActive();
}

void TAuOutput::Run() {
    // Cleared before the checks, so even a refused Run drops the message of an earlier failure.
    SetExceptionMessage({});
    if (InRun) {
        throw EAuException("Component is Busy");
    }
    if (Input == nullptr) {
        throw EAuException("Input is not assigned");
    }
    Worker->RequestRun();
}

void TAuOutput::StopRun(bool Async) {
    if (!Worker) {
        return;
    }
    Worker->RequestStop(Async);
    if (Async) {
        return;
    }
    TEventHandler* handler = EventHandler();
    if (handler != nullptr) {
        handler->BlockSender(*this);
        handler->CancelEvents(*this);
    }
    // Until the worker has parked or ended the run; an event already handed to the main thread must be
    // able to complete meanwhile.
    for (;;) {
        platform::CheckSynchronize();
        if (Worker->RunEnded || Worker->Suspended()) {
            break;
        }
        platform::WaitMainThread(std::chrono::milliseconds(1));
    }
    if (handler != nullptr) {
        handler->UnblockSender();
    }
    Worker->NotifyDone = true;
}

std::int32_t TAuOutput::ProgressPercent() const {
    if (Input == nullptr) {
        return 0;
    }
    const std::int64_t pcm = Input->GetPcmBytes();
    if (pcm == -1) {
        return -1;
    }
    // Guards the division below, as an empty input has no meaningful percentage.
    if (pcm == 0) {
        return 0;
    }
    // For example, 1 of 8 bytes gives 12.5, which becomes 12, while 3 of 8 gives 37.5, which
    // becomes 38.
    const double value = static_cast<double>(Input->GetBytesDelivered()) / static_cast<double>(pcm) * 100.0;
    // nearbyint in the default rounding mode: halves go to the even neighbour.
    const double rounded = std::nearbyint(value);
    // Converting a double outside the 32-bit range is undefined, so both ends are clamped before
    // the cast.
    if (!(rounded > std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

void TAuOutput::SetInput(TAuInput* Value) {
    auto store = [this](TAuInput* v) {
        if (Input != nullptr && Input != v) {
            Input->RemoveFreeNotification(*this);
        }
        Input = v;
        if (Input != nullptr) {
            Input->FreeNotification(*this);
        }
    };
    // Busy also covers a run requested but not begun, which would otherwise start on the input
    // being replaced.
    if (Busy()) {
        StopRun(false);
        store(Value);
        if (Value != nullptr) {
            Run();
        }
    } else {
        store(Value);
    }
}

void TAuOutput::Notification(platform::TComponent& AComponent, platform::TOperation Operation) {
    if (Operation == platform::opRemove && Input != nullptr && &AComponent == Input) {
        // A null input is stored without a new Run, so a busy output ends idle and holds no
        // pointer to the dying component.
        SetInput(nullptr);
    }
    platform::TComponent::Notification(AComponent, Operation);
}

void TAuOutput::FinishRun() {
    if (InRun) {
        KeepWriting = false;
        FinishOutput();
    }
}

std::uint64_t TAuOutput::CurrentRun() const {
    return Worker ? Worker->RunNumber.load() : 0;
}

bool TAuOutput::StopPending() const {
    return Worker && Worker->StopRequested;
}

bool TAuOutput::WaitUnlessStopped(std::uint32_t Milliseconds) {
    // Without a worker this returns false at once, without waiting.
    return Worker && Worker->WaitForStop(std::chrono::milliseconds(Milliseconds));
}

void TAuOutput::PostNotify(platform::TComponent& Sender, const TAuNotifyEvent& Handler) {
    if (!Handler) {
        return;
    }
    TEventHandler* handler = EventHandler();
    // A sender that is not an output is silently dropped, since events are queued per output.
    auto* output = dynamic_cast<TAuOutput*>(&Sender);
    if (handler != nullptr && output != nullptr) {
        handler->PostNotify(*output, Handler);
    }
}

TAuNotifyEvent TAuOutput::ReadEvent(const TAuNotifyEvent& Event) const {
    std::lock_guard lock(PropertyLock);
    // Event refers to the member itself; the returned copy is made before the lock is released, so
    // a setter on another thread cannot change it midway.
    return Event;
}

void TAuOutput::SetOnDone(TOutputDoneEvent Value) {
    std::lock_guard lock(PropertyLock);
    OnDone = std::move(Value);
}

void TAuOutput::SetOnProgress(TOutputProgressEvent Value) {
    std::lock_guard lock(PropertyLock);
    OnProgress = std::move(Value);
}

void TAuOutput::SetOnThreadException(TThreadExceptionEvent Value) {
    std::lock_guard lock(PropertyLock);
    OnThreadException = std::move(Value);
}

std::string TAuOutput::GetExceptionMessage() const {
    std::lock_guard lock(PropertyLock);
    return ExceptionMessage;
}

void TAuOutput::SetExceptionMessage(std::string Value) {
    std::lock_guard lock(PropertyLock);
    ExceptionMessage = std::move(Value);
}

}  // namespace norvaly
