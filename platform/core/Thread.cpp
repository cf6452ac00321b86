#include "platform/core/Thread.h"

#include "platform/core/Synchronize.h"

namespace norvaly::platform {

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
    Terminate();
    std::unique_lock lock(FLock);
    if (FStarted && FThread.joinable()) {
        lock.unlock();
        FThread.join();
    }
}

void TThread::StartLocked(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    FStarted = true;
    FThread = std::thread([this] { ThreadProc(); });
    FThreadId = FThread.get_id();
}

void TThread::Start() {
    std::unique_lock lock(FLock);
    if (!FStarted) {
        StartLocked(lock);
    }
}

void TThread::Resume() {
    std::unique_lock lock(FLock);
    if (!FStarted) {
        StartLocked(lock);
        return;
    }
    FWakePending = true;
    FWake.notify_all();
}

void TThread::Suspend() {
    std::unique_lock lock(FLock);
    if (FWakePending || FTerminated) {
        FWakePending = false;
        return;
    }
    FParked = true;
    FWake.wait(lock, [this] { return FWakePending || FTerminated; });
    FParked = false;
    FWakePending = false;
}

bool TThread::Suspended() const {
    std::lock_guard lock(FLock);
    return FParked || (!FStarted && FCreateSuspended);
}

void TThread::Terminate() {
    std::lock_guard lock(FLock);
    FTerminated = true;
    FWake.notify_all();
}

bool TThread::Terminated() const {
    std::lock_guard lock(FLock);
    return FTerminated;
}

bool TThread::Finished() const {
    std::lock_guard lock(FLock);
    return FFinished;
}

void TThread::WaitFor() {
    std::unique_lock lock(FLock);
    if (!FStarted) {
        return;
    }
    FFinishCv.wait(lock, [this] { return FFinished; });
}

bool TThread::WaitFor(std::chrono::milliseconds Timeout) {
    std::unique_lock lock(FLock);
    if (!FStarted) {
        return true;
    }
    return FFinishCv.wait_for(lock, Timeout, [this] { return FFinished; });
}

bool TThread::IsCurrentThread() const {
    std::lock_guard lock(FLock);
    return FStarted && FThreadId == std::this_thread::get_id();
}

void TThread::Synchronize(const std::function<void()>& fn) {
    platform::Synchronize(fn);
}

void TThread::ThreadProc() {
    try {
        Execute();
    } catch (...) {
        // An exception that leaves Execute ends the thread quietly.
    }
    std::lock_guard lock(FLock);
    FFinished = true;
    FFinishCv.notify_all();
}

}  // namespace norvaly::platform
