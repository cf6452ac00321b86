#pragma once
// A thread that can park itself and be woken, in the manner of a suspend/resume thread class.
//
// The thread is created parked or running. Parked means blocked in Suspend (or not started yet); Resume
// wakes it. A wake is never lost: Resume on a thread that is not parked is kept, and the thread's next
// Suspend returns at once. Suspend may only be called by the thread itself. Terminate only sets a flag
// that Execute checks through Terminated(); it also wakes a parked thread, so that a loop of the form
// `while (!Terminated()) { ...; Suspend(); }` ends.
//
// Subclasses implement Execute. Because Execute must not start before the subclass is constructed, the
// operating-system thread is started by the first Resume (or Start); a thread created running is started
// by its creator calling Start() once it is fully constructed. A subclass destructor must end the thread
// (Terminate + WaitFor) before its own fields go; the base destructor does so as a last resort.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norvaly::platform {

class TThread {
  public:
    explicit TThread(bool CreateSuspended);
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created running (no effect once started).
    void Start();
    // Wakes the thread if it is parked, starting it if it was never started; otherwise the wake is kept
    // for its next Suspend.
    void Resume();
    // Parks the calling thread, which must be this thread, until Resume or Terminate.
    void Suspend();
    // True while the thread is parked in Suspend, or created parked and not yet woken.
    bool Suspended() const;

    void Terminate();
    bool Terminated() const;

    // True once Execute has returned.
    bool Finished() const;
    // Blocks until Execute has returned (at once if the thread never started).
    void WaitFor();
    // Waits at most Timeout for Execute to return; true when it has.
    bool WaitFor(std::chrono::milliseconds Timeout);

    // True when called on this thread.
    bool IsCurrentThread() const;

  protected:
    virtual void Execute() = 0;

    // Runs fn on the main thread and waits for it (see Synchronize.h).
    static void Synchronize(const std::function<void()>& fn);

  private:
    void ThreadProc();
    void StartLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex lock_;
    std::condition_variable wake_;      // parked thread waits here
    std::condition_variable finishCv_;  // WaitFor waits here
    std::thread thread_;
    std::thread::id threadId_;
    bool started_ = false;
    bool parked_ = false;       // blocked in Suspend
    bool wakePending_ = false;  // a Resume not yet consumed by Suspend
    bool terminated_ = false;
    bool finished_ = false;
    bool createSuspended_ = true;
};

}  // namespace norvaly::platform
