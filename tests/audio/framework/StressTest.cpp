// Thousands of runs, stops and input changes from the main thread against a fast input. Checks that no
// run is lost (a Run that is not stopped afterwards always begins), no stop is lost (a stopped looping run
// always ends) and nothing deadlocks: a watchdog aborts the process instead of letting it hang.
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace norvaly::test {
namespace {

using namespace std::chrono_literals;

// Aborts when the loop has not moved on for Limit: every new iteration counts as progress, so a slow
// machine only makes the run longer, while a hang still ends the process.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds Limit) {
        Thread = std::thread([this, Limit] {
            std::unique_lock lock(Lock);
            int seen = -1;
            while (!Done) {
                seen = Iteration.load();
                if (!Cv.wait_for(lock, Limit, [this, seen] { return Done || Iteration.load() != seen; })) {
                    std::fprintf(stderr, "stress: no progress for %lld s (iteration %d, step %d): deadlock\n",
                                 static_cast<long long>(Limit.count()), Iteration.load(), Step.load());
                    std::abort();
                }
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(Lock);
            Done = true;
        }
        Cv.notify_all();
        Thread.join();
    }
    void NextIteration(int It) {
        {
            std::lock_guard lock(Lock);
            Iteration = It;
            Step = 0;
        }
        Cv.notify_all();
    }
    std::atomic<int> Iteration{0};
    std::atomic<int> Step{0};

  private:
    std::mutex Lock;
    std::condition_variable Cv;
    bool Done = false;
    std::thread Thread;
};

class StressTest : public ::testing::Test {
  protected:
    StressTest() {
        A.FillFrames(1024);  // 4 KiB
        A.BlockLimit = 1024;
        B.FillFrames(300);
        B.BlockLimit = 700;
        Out.BlockBytes = 512;
        Out.KeepSink = false;
        Out.StartHook = [this] {
            // Sometimes hold StartOutput until the main thread has stopped the run or let it go, so that
            // stops arrive while it runs. A count of yields instead would take seconds on a loaded machine.
            while (HoldStart && !Out.StopAsked()) {
                std::this_thread::yield();
            }
        };
        Out.SetOnDone([this](platform::TComponent&) { ++DoneEvents; });
        Out.SetOnProgress([this](platform::TComponent&) { ++ProgressEvents; });
    }

    bool Idle() const {
        return Out.RunState() == rsIdle && Out.Starts == Out.Finishes && !A.GetInRun() && !B.GetInRun();
    }

    platform::TComponent Root;
    TTestOutput& Out = Root.CreateComponent<TTestOutput>();
    TTestInput& A = Root.CreateComponent<TTestInput>();
    TTestInput& B = Root.CreateComponent<TTestInput>();
    std::atomic<bool> HoldStart{false};  // StartOutput waits for a stop or for this to drop
    int DoneEvents = 0;
    int ProgressEvents = 0;
};

TEST_F(StressTest, RunsAndStopsAreNeverLostAndNothingDeadlocks) {
    constexpr int kIterations = 10000;
    Watchdog dog(40s);
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    bool leftRunning = false;
    int syncStops = 0, asyncStops = 0, naturalEnds = 0, backToBack = 0, restarts = 0;

    for (int it = 0; it < kIterations; ++it) {
        dog.NextIteration(it);
        // A synchronous stop left nothing behind: no run begins without a Run.
        const int startsBefore = Out.Starts;
        TTestInput& in = pick(2) == 0 ? A : B;
        const bool loop = pick(2) == 0;
        in.SetLoop(loop);
        HoldStart = pick(3) == 0;

        dog.Step = 1;
        // Left playing (or requested) by the previous iteration.
        const bool wasBusy = leftRunning;
        leftRunning = false;
        Out.SetInput(&in);  // restarts a busy output with the new input
        if (wasBusy) {
            ++restarts;
        }
        try {
            Out.Run();
        } catch (const EAuException&) {
            // Busy: the restart above is already playing.
            ASSERT_TRUE(wasBusy) << "Busy without a run, iteration " << it;
        }
        switch (pick(3)) {
            case 0:
                break;
            case 1:
                std::this_thread::yield();
                break;
            default:
                ASSERT_TRUE(WaitUntil([&] {
                    return Out.Starts > startsBefore || Out.Finishes > startsBefore;
                })) << "run never began, iteration "
                    << it;
        }

        dog.Step = 2;
        // After a restart by SetInput the Run above may have asked for a second run; a natural end is only
        // waited for when there is exactly one.
        switch (pick(loop || wasBusy ? 3 : 5)) {
            case 0:  // synchronous stop
                Out.StopRun(false);
                ++syncStops;
                ASSERT_TRUE(Idle()) << "synchronous stop returned early, iteration " << it << ": state "
                                    << Out.RunState() << ", " << Out.Starts << " starts, " << Out.Finishes
                                    << " finishes, inputs in run " << A.GetInRun() << B.GetInRun();
                break;
            case 1:  // asynchronous stop: a looping run ends only through it
                Out.StopRun(true);
                ++asyncStops;
                ASSERT_TRUE(WaitUntil([&] { return Idle(); })) << "asynchronous stop lost, iteration " << it;
                break;
            case 2:  // leave it playing (or pending) into the next iteration's input change
                HoldStart = false;
                leftRunning = true;
                break;
            case 3:  // natural end: the run must begin and end by itself
                HoldStart = false;
                ASSERT_TRUE(WaitUntil([&] { return Out.Starts > startsBefore && Idle(); }))
                    << "run lost, iteration " << it;
                ++naturalEnds;
                break;
            default: {  // a Run the moment the previous run has dropped InRun
                HoldStart = false;
                ASSERT_TRUE(WaitUntil([&] { return Out.Starts > startsBefore; }))
                    << "run lost, iteration " << it;
                const int finished = Out.Starts;
                while (Out.GetInRun()) {
                    std::this_thread::yield();
                }
                Out.Run();
                ASSERT_TRUE(WaitUntil([&] { return Out.Starts > finished && Idle(); }))
                    << "Run during the worker's park lost, iteration " << it;
                ++backToBack;
            }
        }
        if (pick(50) == 0) {
            dog.Step = 3;
            Out.SetInput(nullptr);  // stops a busy output and leaves it idle
            ASSERT_TRUE(Idle()) << "clearing the input left a run, iteration " << it;
            leftRunning = false;
        }
        platform::CheckSynchronize();
    }
    Out.StopRun(false);
    EXPECT_TRUE(Idle());
    EXPECT_GT(syncStops, 1000);
    EXPECT_GT(asyncStops, 1000);
    EXPECT_GT(naturalEnds + backToBack, 1000);
    EXPECT_GT(restarts, 1000);
    std::printf(
        "stress: %d iterations, %d runs, %d sync stops, %d async stops, %d natural ends, %d back-to-back,"
        " %d restarts, %d OnDone, %d OnProgress\n",
        kIterations, Out.Starts.load(), syncStops, asyncStops, naturalEnds, backToBack, restarts, DoneEvents,
        ProgressEvents);
}

}  // namespace
}  // namespace norvaly::test
