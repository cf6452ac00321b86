/*
 * Carries events from the output workers to the main thread. The Post functions stamp an event
 * with its sender's current run and queue it; Execute takes events from the front, holds a done
 * event until its run is over, and runs the handler through Synchronize. QueueLock guards the
 * queue, the refused and forgotten senders and the event in hand, so an output can withdraw even
 * an event that the thread has already taken. AcquireEventHandler and ReleaseEventHandler count
 * the users and must be called in pairs.
 */
#include "audio/framework/EventHandler.h"

#include "audio/framework/AuThread.h"
#include "platform/core/Synchronize.h"
#include "platform/core/Tick.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace norvaly {

namespace {
// Created and destroyed on the main thread; read by workers that post (which exist only while it does).
std::atomic<TEventHandler*> gEventHandler{nullptr};
// The owner and the count are plain variables without a lock, so AcquireEventHandler and
// ReleaseEventHandler must not run at the same time.
std::unique_ptr<TEventHandler> gEventHandlerOwner;
int gEventHandlerUsers = 0;

// Also the longest sleep before WaitForRunOver notices an end request, since that wait does not
// listen to WakeEvent.
constexpr std::uint32_t kParkPollMs = 10;
}  // namespace

TEventHandler* EventHandler() {
    return gEventHandler.load(std::memory_order_acquire);
}

void AcquireEventHandler() {
    if (gEventHandlerUsers == 0) {
        gEventHandlerOwner = std::make_unique<TEventHandler>();
        gEventHandlerOwner->Start();
        gEventHandler.store(gEventHandlerOwner.get(), std::memory_order_release);
    }
    ++gEventHandlerUsers;
}

void ReleaseEventHandler() {
    if (gEventHandlerUsers == 0) {
        return;
    }
    if (--gEventHandlerUsers > 0) {
        return;
    }
    TEventHandler& handler = *gEventHandlerOwner;
    handler.RequestEnd();
    // A delivery in progress waits for the main thread, which is this one.
    while (!handler.WaitFor(std::chrono::milliseconds(1))) {
        platform::CheckSynchronize();
    }
    // Cleared only after the thread has ended, so a handler run by CheckSynchronize above can
    // still reach the instance.
    gEventHandler.store(nullptr, std::memory_order_release);
    gEventHandlerOwner.reset();
}

TEventHandler::TEventHandler() : platform::TThread(false) {}

TEventHandler::~TEventHandler() {
    RequestEnd();
    WaitFor();
}

void TEventHandler::RequestEnd() {
    Terminate();
    WakeEvent.SetEvent();
}

void TEventHandler::Post(std::unique_ptr<PendingEvent> Event) {
    {
        std::lock_guard lock(QueueLock);
        // Checked under the same lock as ForgetSender: a post either lands before the erase there
        // or is refused here.
        if (Event->Sender != RefusedSender && !Forgotten(Event->Sender)) {
            Queue.push_back(std::move(Event));
        }
    }
    WakeEvent.SetEvent();
}

void TEventHandler::PostProgress(TAuOutput& Sender, const TAuNotifyEvent& Handler) {
    auto event = std::make_unique<PendingEvent>();
    event->Kind = TEventKind::ekProgress;
    event->Sender = &Sender;
    event->Handler = Handler;
    event->Run = Sender.CurrentRun();
    Post(std::move(event));
}

void TEventHandler::PostNotify(TAuOutput& Sender, const TAuNotifyEvent& Handler) {
    auto event = std::make_unique<PendingEvent>();
    event->Kind = TEventKind::ekNotify;
    event->Sender = &Sender;
    event->Handler = Handler;
    event->Run = Sender.CurrentRun();
    Post(std::move(event));
}

void TEventHandler::PostDone(TAuOutput& Sender, TAuThread& Worker, const TAuNotifyEvent& Handler) {
    auto event = std::make_unique<PendingEvent>();
    event->Kind = TEventKind::ekDone;
    event->Sender = &Sender;
    event->Handler = Handler;
    event->Run = Sender.CurrentRun();
    event->Worker = &Worker;
    Post(std::move(event));
}

// Touches the queue only; an event the thread has already taken is still delivered.
void TEventHandler::CancelEvents(TAuOutput& Sender) {
    std::lock_guard lock(QueueLock);
    std::erase_if(Queue, [&](const std::unique_ptr<PendingEvent>& e) { return e->Sender == &Sender; });
}

// With Run 3, queued events of runs 2 and 3 go and one of run 4 stays.
void TEventHandler::CancelEventsUpTo(TAuOutput& Sender, std::uint64_t Run) {
    std::lock_guard lock(QueueLock);
    std::erase_if(
        Queue, [&](const std::unique_ptr<PendingEvent>& e) { return e->Sender == &Sender && e->Run <= Run; });
}

void TEventHandler::BlockSender(TAuOutput& Sender) {
    std::lock_guard lock(QueueLock);
    RefusedSender = &Sender;
}

void TEventHandler::UnblockSender() {
    std::lock_guard lock(QueueLock);
    RefusedSender = nullptr;
}

bool TEventHandler::Forgotten(const TAuOutput* Sender) const {
    return std::find(ForgottenSenders.begin(), ForgottenSenders.end(), Sender) != ForgottenSenders.end();
}

void TEventHandler::ForgetSender(TAuOutput& Sender) {
    std::lock_guard lock(QueueLock);
    if (!Forgotten(&Sender)) {
        ForgottenSenders.push_back(&Sender);
    }
    std::erase_if(Queue, [&](const std::unique_ptr<PendingEvent>& e) { return e->Sender == &Sender; });
    if (DeliveringEvent != nullptr && DeliveringEvent->Sender == &Sender) {
        DeliveringEvent->Cancelled = true;
    }
    // The address may be reused, so a block must not outlive its output.
    if (RefusedSender == &Sender) {
        RefusedSender = nullptr;
    }
}

// Without this, a new output at the same address would have its posts refused.
void TEventHandler::EndForgetSender(TAuOutput& Sender) {
    std::lock_guard lock(QueueLock);
    std::erase(ForgottenSenders, &Sender);
}

std::size_t TEventHandler::QueueLength() const {
    std::lock_guard lock(QueueLock);
    return Queue.size();
}

bool TEventHandler::WaitForRunOver(PendingEvent& Event) {
    for (;;) {
        {
            // The worker is looked at only under QueueLock and while the event is not cancelled, so an
            // output's destruction (ForgetSender) ends any look at its worker.
            std::lock_guard lock(QueueLock);
            if (Event.Cancelled) {
                return false;
            }
            // A worker that takes run 4 right after run 3 may not park for long; 4 > 3 is enough
            // to release the done event of run 3.
            if (Event.Worker->Suspended() || Event.Worker->RunNumber > Event.Run) {
                return true;
            }
        }
        if (Terminated()) {
            return false;
        }
        platform::Sleep(kParkPollMs);
    }
}

void TEventHandler::Deliver(PendingEvent& Event) {
    try {
        platform::Synchronize([this, &Event] {
            {
                // The lock is released before the handler runs, so the handler may itself post or
                // cancel events without a deadlock.
                std::lock_guard lock(QueueLock);
                if (Event.Cancelled) {
                    return;
                }
            }
            // Cancellation happens on the main thread too, so it cannot begin while the handler runs.
            Event.Handler(*Event.Sender);
        });
    } catch (...) {
        // A failing handler must not end event delivery.
    }
}

void TEventHandler::Execute() {
    while (!Terminated()) {
        for (;;) {
            std::unique_ptr<PendingEvent> event;
            {
                std::lock_guard lock(QueueLock);
                if (Queue.empty()) {
                    break;
                }
                event = std::move(Queue.front());
                Queue.pop_front();
                // Set in the same locked step as the pop, so ForgetSender finds the event either
                // in the queue or here.
                DeliveringEvent = event.get();
            }
            bool deliver = true;
            if (event->Kind == TEventKind::ekDone) {
                deliver = WaitForRunOver(*event);
                if (deliver) {
                    CancelEventsUpTo(*event->Sender, event->Run);
                }
            }
            if (deliver) {
                Deliver(*event);
            }
            // Cleared before the event is freed: the lock is declared after it and goes out of
            // scope first.
            std::lock_guard lock(QueueLock);
            DeliveringEvent = nullptr;
        }
        // Every post and the end request signal the event, so nothing can be missed by sleeping here.
        WakeEvent.WaitFor(platform::kWaitForever);
    }
}

}  // namespace norvaly
