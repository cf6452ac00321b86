#include "audio/framework/AuThread.h"

#include "audio/framework/AuOutput.h"
#include "audio/framework/EventHandler.h"
#include "platform/core/Synchronize.h"

#include <exception>
#include <string>

namespace norvaly {

TAuThread::TAuThread(TAuOutput& Output) : platform::TThread(true), ServedOutput(Output) {}

TAuThread::~TAuThread() {
    Terminate();
    WaitFor();
}

void TAuThread::RequestRun() {
    {
        std::lock_guard lock(RunLock);
        RunRequested = true;
    }
    Resume();
}

void TAuThread::RequestStop(bool Async) {
    {
        std::lock_guard lock(RunLock);
        NotifyDone = Async;
        RunEnded = false;
        StopRequested = true;
        RunRequested = false;
    }
    RunCv.notify_all();  // a worker waiting in WaitForStop goes on at once
}

bool TAuThread::RunPending() const {
    std::lock_guard lock(RunLock);
    return RunRequested;
}

bool TAuThread::RunRequestedOrActive() const {
    std::lock_guard lock(RunLock);
    return RunRequested || ServedOutput.InRun;
}

bool TAuThread::WaitRunEnded(std::chrono::milliseconds Timeout) {
    std::unique_lock lock(RunLock);
    return RunCv.wait_for(lock, Timeout, [this] { return RunEnded.load(); });
}

bool TAuThread::WaitForStop(std::chrono::milliseconds Timeout) {
    std::unique_lock lock(RunLock);
    return RunCv.wait_for(lock, Timeout, [this] { return StopRequested.load(); });
}

bool TAuThread::TakeRun() {
    std::lock_guard lock(RunLock);
    if (!RunRequested) {
        return false;
    }
    // One step under the lock that Run and StopRun take: a stop made before this point belongs to no run
    // and is dropped; one made after it sees InRun and ends this run.
    RunRequested = false;
    StopRequested = false;
    RunNumber.fetch_add(1);
    ServedOutput.InRun = true;
    return true;
}

void TAuThread::Execute() {
    while (!Terminated()) {
        if (!TakeRun()) {
            platform::NotifyMainThread();  // a synchronous stop may be waiting for the park
            Suspend();
            continue;
        }
        PerformRun();
    }
}

void TAuThread::PerformRun() {
    TAuOutput& out = ServedOutput;
    std::string failure;
    bool failed = false;
    auto fail = [&](std::string message) {
        failed = true;
        failure = std::move(message);
    };
    try {
        out.StartOutput();
        out.KeepWriting = true;
        bool keepGoing = true;
        while (!StopRequested && keepGoing) {
            const std::int32_t percent = out.ProgressPercent();
            if (percent != out.LastProgress) {
                out.LastProgress = percent;
                if (TAuNotifyEvent handler = out.ReadEvent(out.OnProgress)) {
                    EventHandler()->PostProgress(out, handler);
                }
            }
            keepGoing = out.WriteBlock(StopRequested);
        }
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Unknown failure");
    }
    auto report = [&] {
        out.SetExceptionMessage(failure);
        if (TAuNotifyEvent handler = out.ReadEvent(out.OnThreadException)) {
            EventHandler()->PostNotify(out, handler);
        }
    };
    if (failed) {
        report();
    }
    StopRequested = false;
    // A failing FinishOutput is reported like a failed run; the worker must still reach its park. The
    // message is recorded before InRun drops, so a caller that sees the run ended finds it, and a Run
    // made after that cannot have its emptied message overwritten by this run.
    failed = false;
    try {
        out.FinishRun();
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Unknown failure");
    }
    if (failed) {
        report();
    }
    out.InRun = false;
    if (NotifyDone) {
        if (TAuNotifyEvent handler = out.ReadEvent(out.OnDone)) {
            EventHandler()->PostDone(out, *this, handler);
        }
    }
    {
        std::lock_guard lock(RunLock);
        RunEnded = true;
    }
    RunCv.notify_all();
    platform::NotifyMainThread();
}

}  // namespace norvaly
