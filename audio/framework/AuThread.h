#pragma once
// The worker thread of one output: created parked, woken by Run, performs exactly one run and parks again.
//
// Handshake with the main thread (all under RunLock): Run sets RunRequested and wakes the worker; the
// worker takes the request, clears any stale stop and sets the output's InRun in one step, so a Run made
// while the worker is finishing the previous run is taken by the worker instead of its parking, and a
// StopRun made after the run was taken (also while StartOutput runs) is kept. StopRun also withdraws a
// request that the worker has not taken yet.
#include "platform/core/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace norvaly {

class TAuOutput;

class TAuThread : public platform::TThread {
  public:
    explicit TAuThread(TAuOutput& Output);
    ~TAuThread() override;

    TAuOutput& ServedOutput;
    std::atomic<bool> StopRequested{false};  // the current run is to end
    std::atomic<bool> NotifyDone{true};      // post OnDone when the run ends
    std::atomic<bool> RunEnded{false};       // the last run has completely ended
    // Runs taken so far; the current (or last) run's number. Events carry it, so that what belongs to
    // one run is told from a later run's.
    std::atomic<std::uint64_t> RunNumber{0};

    // Main thread: ask for a run and wake the worker.
    void RequestRun();
    // Main thread: StopRun's first step (NotifyDone, RunEnded, StopRequested) and withdrawal of a
    // request not yet taken.
    void RequestStop(bool Async);
    // A run is requested and not yet taken.
    bool RunPending() const;
    // A run is requested or under way; one look under RunLock, so that a request being taken is seen
    // either as pending or as running.
    bool RunRequestedOrActive() const;
    // Waits at most Timeout for RunEnded.
    bool WaitRunEnded(std::chrono::milliseconds Timeout);
    // Worker: waits at most Timeout, returning early (true) when a stop is requested.
    bool WaitForStop(std::chrono::milliseconds Timeout);

  protected:
    void Execute() override;

  private:
    bool TakeRun();
    void PerformRun();

    mutable std::mutex RunLock;
    std::condition_variable RunCv;
    bool RunRequested = false;
};

}  // namespace norvaly
