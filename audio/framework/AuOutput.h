#pragma once
// Base of every audio output: plays its Input in runs performed by a worker thread of its own (TAuThread).
// The main thread starts (Run), stops (StopRun) and queries (RunState) runs; the worker calls StartOutput,
// WriteBlock until it returns false or a stop is requested, and FinishOutput. Events (OnDone, OnProgress,
// OnThreadException) are posted by the worker and delivered on the main thread by the shared event thread
// (EventHandler.h).
//
// A concrete output implements StartOutput (which calls Input->StartInput() before reading the format),
// WriteBlock and FinishOutput (which ends with Input->FinishInput()). The run's state flags are atomics;
// the event properties and ExceptionMessage are guarded by PropertyLock (use ReadEvent / SetExceptionMessage
// from the worker).
#include "audio/framework/AuInput.h"
#include "platform/core/Component.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace norvaly {

class TAuThread;

// Numeric values are part of the contract: callers compare RunState with 0 for playing.
enum TRunState : std::int32_t { rsPlaying = 0, rsPaused = 1, rsIdle = 2 };

// An event handler; empty means not assigned. Sender is the output.
using TAuNotifyEvent = std::function<void(platform::TComponent& Sender)>;
using TOutputDoneEvent = TAuNotifyEvent;
using TOutputProgressEvent = TAuNotifyEvent;
using TThreadExceptionEvent = TAuNotifyEvent;

class TAuOutput : public platform::TComponent {
  public:
    explicit TAuOutput(platform::TComponent* AOwner);
    ~TAuOutput() override;

    // Stops the worker and releases the event thread while the whole output still exists.
    void BeforeDestruction() override;
    // The Input being removed is dropped through SetInput(nullptr) (a busy output stops synchronously).
    void Notification(platform::TComponent& AComponent, platform::TOperation Operation) override;

    // Starts a run: "Component is Busy" while one is under way, "Input is not assigned" without input.
    // Does not wait for the worker to begin.
    void Run();
    // Ends the current (or requested, not yet begun) run. Async: return at once, OnDone follows. Otherwise
    // return once the run has completely ended, without OnDone; the main thread's synchronised calls run
    // while it waits. Main thread only.
    void StopRun(bool Async);
    TRunState RunState() const { return InRun ? rsPlaying : rsIdle; }
    // Percentage of the input delivered in the run: 0 without input, -1 for PcmBytes -1, 0 for PcmBytes 0,
    // otherwise rounded to nearest, halves to even.
    std::int32_t ProgressPercent() const;

    TAuInput* GetInput() const { return Input; }
    // While busy: StopRun(false), store, then Run() if the new input is assigned. Otherwise: store.
    virtual void SetInput(TAuInput* Value);

    TOutputDoneEvent GetOnDone() const { return ReadEvent(OnDone); }
    void SetOnDone(TOutputDoneEvent Value);
    TOutputProgressEvent GetOnProgress() const { return ReadEvent(OnProgress); }
    void SetOnProgress(TOutputProgressEvent Value);
    TThreadExceptionEvent GetOnThreadException() const { return ReadEvent(OnThreadException); }
    void SetOnThreadException(TThreadExceptionEvent Value);

    std::string GetExceptionMessage() const;
    bool GetInRun() const { return InRun; }
    // The number of the current (or last) run of the worker; events are tied to it.
    std::uint64_t CurrentRun() const;
    bool GetKeepWriting() const { return KeepWriting; }

  protected:
    // Moves the next portion from the input to the device. Abandon: a stop was requested. True: call again.
    virtual bool WriteBlock(bool Abandon) = 0;
    // Closes the device after a run; must end with Input->FinishInput().
    virtual void FinishOutput() = 0;
    // Opens the device for a run; calls Input->StartInput() before the input's format queries.
    virtual void StartOutput() = 0;

    // A stop of the current run has been asked for (the worker's StopRequested); for outputs that wait
    // inside WriteBlock.
    bool StopPending() const;
    // Worker: waits Milliseconds unless a stop is requested first; true when one is.
    bool WaitUnlessStopped(std::uint32_t Milliseconds);
    // Queues a notification for the main thread (no effect if Handler is empty).
    void PostNotify(platform::TComponent& Sender, const TAuNotifyEvent& Handler);
    // The current value of an event property, read under PropertyLock.
    TAuNotifyEvent ReadEvent(const TAuNotifyEvent& Event) const;
    void SetExceptionMessage(std::string Value);

    TAuInput* Input = nullptr;                // not owned; the input the next run plays
    TOutputDoneEvent OnDone;                  // a run has ended by itself or after an asynchronous stop
    TOutputProgressEvent OnProgress;          // ProgressPercent changed during a run
    TThreadExceptionEvent OnThreadException;  // a run has failed (message in ExceptionMessage)
    std::unique_ptr<TAuThread> Worker;        // the output's worker thread
    std::atomic<bool> InRun{false};           // a run is under way (set and cleared by the worker)
    std::atomic<bool> KeepWriting{false};     // the run may keep writing; cleared when the run finishes
    std::int32_t LastProgress = 0;            // worker only; kept from one run to the next
    std::string ExceptionMessage;             // last failure of a run; emptied by Run
    mutable std::mutex PropertyLock;          // guards the event properties and ExceptionMessage

  private:
    friend class TAuThread;

    // Worker, step 5 of a run: if InRun, KeepWriting = false and FinishOutput. The worker clears InRun
    // after it has recorded a failure of FinishOutput.
    void FinishRun();
    // Any run under way or requested and not begun.
    bool Busy() const;
    // Stops and frees the worker and releases the event thread (first part of destruction).
    void ShutDown();

    bool FShutDown = false;
};

}  // namespace norvaly
