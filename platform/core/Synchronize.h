#pragma once
// The main thread's queue of synchronised calls.
//
// Another thread calls Synchronize(fn) to have fn run on the main thread; it blocks until fn has run
// there, and an exception thrown by fn is rethrown in the caller. The main thread runs the pending calls
// in CheckSynchronize: the Qt loop does so when woken through the hook set with SetWakeMainThread, and
// the framework's own waits on the main thread call it while they wait. Synchronize on the main thread
// runs fn at once.
//
// The main thread is the thread that initialised the program's static data (the thread that runs main),
// unless SetMainThread marks another one.
#include <chrono>
#include <functional>

namespace norvaly::platform {

void Synchronize(const std::function<void()>& fn);

// Runs the calls queued so far, in order; true when it ran at least one. Only on the main thread
// (elsewhere it does nothing and returns false).
bool CheckSynchronize();

// Called, on the queuing thread, each time a call is queued. Empty: no hook.
void SetWakeMainThread(std::function<void()> Hook);

// Marks the calling thread as the main thread.
void SetMainThread();
bool IsMainThread();

// For waits on the main thread: blocks at most Timeout, or until a call is queued or NotifyMainThread is
// called, whichever comes first. It does not run the calls itself.
void WaitMainThread(std::chrono::milliseconds Timeout);
// Ends a current WaitMainThread early (any thread).
void NotifyMainThread();

}  // namespace norvaly::platform
