#pragma once
// The event thread shared by all outputs. Workers post events (progress, done, notify) and go on at once;
// the thread hands them, one at a time and in order, to the main thread (Synchronize) and waits until each
// has run there. Between events it sleeps until a post (or its end) wakes it.
//
// Every event carries the number of the run that posted it. An OnDone waits until its run is over for
// good (the worker has parked, or has already taken a later run) and then drops only the events of that
// run and earlier ones, so a later run's events are never lost. It exists while at least one output exists
// (AcquireEventHandler / ReleaseEventHandler).
//
// An output being destroyed calls ForgetSender: queued events of it are dropped, and an event of it that
// the thread has already taken is neither delivered nor has its worker examined afterwards. A handler that
// throws does not end the thread.
#include "audio/framework/AuOutput.h"
#include "platform/core/Event.h"
#include "platform/core/Thread.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace norvaly {

class TAuThread;

enum class TEventKind : std::uint8_t { ekProgress = 0, ekDone = 1, ekNotify = 2 };

struct PendingEvent {
    TEventKind Kind = TEventKind::ekNotify;
    TAuOutput* Sender = nullptr;
    TAuNotifyEvent Handler;       // the event property's value when posted
    TAuThread* Worker = nullptr;  // ekDone only
    std::uint64_t Run = 0;        // the sender's run that posted it
    bool Cancelled = false;       // its output is gone (under QueueLock)
};

class TEventHandler : public platform::TThread {
  public:
    TEventHandler();
    ~TEventHandler() override;

    void PostProgress(TAuOutput& Sender, const TAuNotifyEvent& Handler);
    void PostNotify(TAuOutput& Sender, const TAuNotifyEvent& Handler);
    void PostDone(TAuOutput& Sender, TAuThread& Worker, const TAuNotifyEvent& Handler);
    // Drops every queued event of Sender; the others keep their order.
    void CancelEvents(TAuOutput& Sender);
    // Drops the queued events of Sender's runs up to and including Run; a later run's stay.
    void CancelEventsUpTo(TAuOutput& Sender, std::uint64_t Run);
    // Events of Sender are refused at the post until UnblockSender (one blocked sender at a time).
    void BlockSender(TAuOutput& Sender);
    void UnblockSender();
    // For an output being destroyed, until EndForgetSender: its queued events are dropped, its posts are
    // refused, and an event of it that has already been taken is neither delivered nor has its worker
    // examined.
    void ForgetSender(TAuOutput& Sender);
    // The output is gone (its address may be used again).
    void EndForgetSender(TAuOutput& Sender);

    std::size_t QueueLength() const;

    // Terminate and signal the wake event; the thread waits for that event without a time limit.
    void RequestEnd();

  protected:
    void Execute() override;

  private:
    void Post(std::unique_ptr<PendingEvent> Event);
    void Deliver(PendingEvent& Event);
    // Until the event's worker has parked or taken a later run; false when the event was cancelled.
    bool WaitForRunOver(PendingEvent& Event);
    bool Forgotten(const TAuOutput* Sender) const;  // under QueueLock

    mutable std::mutex QueueLock;
    std::deque<std::unique_ptr<PendingEvent>> Queue;
    platform::TEvent WakeEvent{false, "mainevent"};
    PendingEvent* DeliveringEvent = nullptr;
    TAuOutput* RefusedSender = nullptr;
    std::vector<TAuOutput*> ForgottenSenders;
};

// The shared instance; null while no output exists.
TEventHandler* EventHandler();
// Each output's constructor: creates the event thread for the first user.
void AcquireEventHandler();
// Each output's destructor: the last user ends the thread (running the main thread's synchronised calls
// while it waits) and destroys it.
void ReleaseEventHandler();

}  // namespace norvaly
