/*
 * Runs Execute on a std::thread and keeps its whole life cycle in flags guarded by one mutex.
 * Resume and Terminate set a flag and signal the parked thread; ThreadProc sets finished_ and
 * signals those in WaitFor. Joining is left to the destructor.
 */
#include "platform/core/Thread.h"

#include "platform/core/Synchronize.h"

namespace norvaly::platform {

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {}

TThread::~TThread() {
    Terminate();
    std::unique_lock lock(lock_);
    if (started_ && thread_.joinable()) {
        // ThreadProc takes lock_ to set finished_, so joining with it held would deadlock.
        lock.unlock();
        thread_.join();
    }
}

void TThread::StartLocked(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    // The caller holds lock_ until threadId_ is set, so IsCurrentThread called early in Execute
    // waits for the right id.
    started_ = true;
    thread_ = std::thread([this] { ThreadProc(); });
    threadId_ = thread_.get_id();
}

void TThread::Start() {
    std::unique_lock lock(lock_);
    if (!started_) {
        StartLocked(lock);
    }
}

void TThread::Resume() {
    std::unique_lock lock(lock_);
    if (!started_) {
        StartLocked(lock);
        return;
    }
    // A flag, not a count: several Resumes before a Suspend let just one Suspend through.
    wakePending_ = true;
    wake_.notify_all();
}

void TThread::Suspend() {
    std::unique_lock lock(lock_);
    // terminated_ is never cleared, so after Terminate no Suspend blocks again.
    if (wakePending_ || terminated_) {
        wakePending_ = false;
        return;
    }
    parked_ = true;
    wake_.wait(lock, [this] { return wakePending_ || terminated_; });
    parked_ = false;
    wakePending_ = false;
}

bool TThread::Suspended() const {
    std::lock_guard lock(lock_);
    return parked_ || (!started_ && createSuspended_);
}

void TThread::Terminate() {
    std::lock_guard lock(lock_);
    terminated_ = true;
    wake_.notify_all();
}

bool TThread::Terminated() const {
    std::lock_guard lock(lock_);
    return terminated_;
}

bool TThread::Finished() const {
    std::lock_guard lock(lock_);
    return finished_;
}

void TThread::WaitFor() {
    std::unique_lock lock(lock_);
    if (!started_) {
        return;
    }
    finishCv_.wait(lock, [this] { return finished_; });
}

bool TThread::WaitFor(std::chrono::milliseconds Timeout) {
    std::unique_lock lock(lock_);
    if (!started_) {
        return true;
    }
    return finishCv_.wait_for(lock, Timeout, [this] { return finished_; });
}

bool TThread::IsCurrentThread() const {
    std::lock_guard lock(lock_);
    return started_ && threadId_ == std::this_thread::get_id();
}

void TThread::Synchronize(const std::function<void()>& fn) {
    // The qualifier picks the free function; without it this method would call itself.
    platform::Synchronize(fn);
}

void TThread::ThreadProc() {
    try {
        Execute();
    } catch (...) {
        // An exception that leaves Execute ends the thread quietly.
    }
    std::lock_guard lock(lock_);
    finished_ = true;
    finishCv_.notify_all();
}

}  // namespace norvaly::platform
