#include "platform/core/Synchronize.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace norvaly::platform {

namespace {

struct PendingCall {
    const std::function<void()>* Fn = nullptr;
    std::exception_ptr Error;
    bool Done = false;
};

struct CallQueue {
    std::mutex Lock;
    std::condition_variable DoneCv;  // callers wait for their call here
    std::condition_variable MainCv;  // WaitMainThread waits here
    std::deque<PendingCall*> Calls;
    std::function<void()> WakeHook;
    std::thread::id MainId = std::this_thread::get_id();
    std::uint64_t Signals = 0;  // bumped by every queued call and NotifyMainThread
};

CallQueue& Queue() {
    static CallQueue queue;
    return queue;
}

// Made during static initialisation, which runs on the main thread, so that MainId is that thread's.
const bool gQueueMade = (Queue(), true);

}  // namespace

void SetMainThread() {
    CallQueue& q = Queue();
    std::lock_guard lock(q.Lock);
    q.MainId = std::this_thread::get_id();
}

bool IsMainThread() {
    CallQueue& q = Queue();
    std::lock_guard lock(q.Lock);
    return q.MainId == std::this_thread::get_id();
}

void SetWakeMainThread(std::function<void()> Hook) {
    CallQueue& q = Queue();
    std::lock_guard lock(q.Lock);
    q.WakeHook = std::move(Hook);
}

void Synchronize(const std::function<void()>& fn) {
    (void)gQueueMade;
    if (IsMainThread()) {
        fn();
        return;
    }
    CallQueue& q = Queue();
    PendingCall call;
    call.Fn = &fn;
    std::function<void()> hook;
    {
        std::lock_guard lock(q.Lock);
        q.Calls.push_back(&call);
        ++q.Signals;
        hook = q.WakeHook;
    }
    q.MainCv.notify_all();
    if (hook) {
        hook();
    }
    std::unique_lock lock(q.Lock);
    q.DoneCv.wait(lock, [&call] { return call.Done; });
    if (call.Error) {
        std::rethrow_exception(call.Error);
    }
}

bool CheckSynchronize() {
    CallQueue& q = Queue();
    std::unique_lock lock(q.Lock);
    if (q.MainId != std::this_thread::get_id()) {
        return false;
    }
    // Only what is queued now: a call queued by a call that runs here waits for the next check.
    std::deque<PendingCall*> calls;
    calls.swap(q.Calls);
    lock.unlock();
    for (PendingCall* call : calls) {
        std::exception_ptr error;
        try {
            (*call->Fn)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // Moved, not copied: the main thread must keep no reference to the exception once the
        // caller may run, or its release would race with the caller's use of it.
        call->Error = std::move(error);
        call->Done = true;
        lock.unlock();
        q.DoneCv.notify_all();
    }
    return !calls.empty();
}

void WaitMainThread(std::chrono::milliseconds Timeout) {
    CallQueue& q = Queue();
    std::unique_lock lock(q.Lock);
    const std::uint64_t seen = q.Signals;
    q.MainCv.wait_for(lock, Timeout, [&] { return q.Signals != seen || !q.Calls.empty(); });
}

void NotifyMainThread() {
    CallQueue& q = Queue();
    {
        std::lock_guard lock(q.Lock);
        ++q.Signals;
    }
    q.MainCv.notify_all();
}

}  // namespace norvaly::platform
