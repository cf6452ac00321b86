// Parking and waking threads, and the main thread's call queue.
#include "platform/core/Synchronize.h"
#include "platform/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace norvaly::platform {
namespace {

using namespace std::chrono_literals;

// Counts its rounds; parks itself after each.
class TParkingThread : public TThread {
  public:
    explicit TParkingThread(bool CreateSuspended) : TThread(CreateSuspended) {}
    // The wait belongs here and not in the base class alone: Execute reads Rounds and Body, which
    // are destroyed as soon as this destructor returns. Terminate comes first, because a parked
    // thread would otherwise stay in Suspend and WaitFor would not end.
    ~TParkingThread() override {
        Terminate();
        WaitFor();
    }
    std::atomic<int> Rounds{0};
    std::function<void()> Body;

  protected:
    void Execute() override {
        while (!Terminated()) {
            // Counted before Body and before parking, so a test can see the new count while the
            // thread is still busy. Tests that need it parked check Suspended() as well.
            ++Rounds;
            if (Body) {
                Body();
            }
            Suspend();
        }
    }
};

// Polls up to 5000 times with 1 ms between, so a condition that stays false costs at least 5 s.
// The predicate is run repeatedly and must not change what it tests.
bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(Thread, CreatedParkedRunsOnlyOnceWoken) {
    TParkingThread t(true);
    EXPECT_TRUE(t.Suspended());
    // Gives a thread that wrongly started time to count a round; without the pause the check below
    // could pass too early.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(t.Rounds, 0);
    t.Resume();
    ASSERT_TRUE(Eventually([&] { return t.Suspended() && t.Rounds == 1; }));
    t.Resume();
    ASSERT_TRUE(Eventually([&] { return t.Rounds == 2; }));
    EXPECT_FALSE(t.IsCurrentThread());
}

TEST(Thread, WakeBeforeItParksIsKept) {
    std::atomic<bool> release{false};
    std::atomic<bool> inBody{false};
    TParkingThread t(true);
    t.Body = [&] {
        inBody = true;
        // Holds the thread inside its first round, so that the second Resume surely comes before
        // Suspend.
        while (!release) {
            std::this_thread::yield();
        }
    };
    t.Resume();
    ASSERT_TRUE(Eventually([&] { return inBody.load(); }));
    EXPECT_FALSE(t.Suspended());
    t.Resume();  // not parked now: kept for its Suspend
    t.Body = nullptr;
    release = true;
    // The first Resume gives round 1; the kept one lets that round's Suspend return, giving round
    // 2, after which the thread parks. Were the early wake lost, Rounds would stay at 1 and this
    // would time out.
    ASSERT_TRUE(Eventually([&] { return t.Rounds == 2 && t.Suspended(); }));
}

TEST(Thread, TerminateEndsAParkedThreadAndWaitForTimesOut) {
    TParkingThread t(true);
    EXPECT_TRUE(t.WaitFor(0ms));  // never started: nothing to wait for
    t.Resume();
    ASSERT_TRUE(Eventually([&] { return t.Suspended(); }));
    // A parked thread has not ended, so the wait runs out and returns false.
    EXPECT_FALSE(t.WaitFor(5ms));
    EXPECT_FALSE(t.Finished());
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(5s));
    EXPECT_TRUE(t.Finished());
    EXPECT_TRUE(t.Terminated());
}

TEST(Thread, CreatedRunningStartsWithStart) {
    TParkingThread t(false);
    EXPECT_FALSE(t.Suspended());
    t.Start();
    ASSERT_TRUE(Eventually([&] { return t.Rounds == 1; }));
}

// A thread that runs one function on the main thread through Synchronize.
class TSyncThread : public TThread {
  public:
    explicit TSyncThread(std::function<void()> Fn) : TThread(true), FFn(std::move(Fn)) {}
    // Execute uses FFn, Error and Done, so it must have ended before they are destroyed.
    ~TSyncThread() override { WaitFor(); }
    std::string Error;
    std::atomic<bool> Done{false};

  protected:
    void Execute() override {
        try {
            Synchronize(FFn);
        } catch (const std::exception& e) {
            Error = e.what();
        }
        // Stored after Error is written: a test that has seen Done true may then read Error
        // without a lock.
        Done = true;
    }

  private:
    std::function<void()> FFn;
};

TEST(Synchronize, RunsOnTheMainThreadWhenItChecks) {
    ASSERT_TRUE(IsMainThread());
    std::atomic<int> wakes{0};
    SetWakeMainThread([&] { ++wakes; });
    bool ranOnMain = false;
    TSyncThread t([&] { ranOnMain = IsMainThread(); });
    t.Resume();
    // The wake shows that the call is queued. Checking earlier could find an empty queue and
    // return false.
    ASSERT_TRUE(Eventually([&] { return wakes == 1; }));
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(t.Done);  // blocked until the main thread runs it
    EXPECT_TRUE(CheckSynchronize());
    t.WaitFor();
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(CheckSynchronize());  // nothing left
    // The handler refers to the local wakes, so it must be removed before the test returns.
    SetWakeMainThread(nullptr);
}

TEST(Synchronize, CarriesTheExceptionBackToTheCaller) {
    TSyncThread t([] { throw std::runtime_error("from main"); });
    t.Resume();
    // The thread stays blocked in Synchronize until its function has run here, so the main thread
    // has to keep serving the queue while it waits.
    while (!t.Done) {
        CheckSynchronize();
        WaitMainThread(1ms);
    }
    EXPECT_EQ(t.Error, "from main");
}

TEST(Synchronize, OnTheMainThreadRunsAtOnceAndElsewhereCheckDoesNothing) {
    int ran = 0;
    Synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // Starts as true, so that the false expected below can come only from the call.
    bool checked = true;
    std::thread([&] { checked = CheckSynchronize(); }).join();
    EXPECT_FALSE(checked);
}

TEST(Synchronize, ManyCallersAreAllServedInTheirOwnOrder) {
    std::vector<int> order;
    std::vector<std::unique_ptr<TSyncThread>> threads;
    for (int i = 0; i < 8; ++i) {
        // The function runs on the main thread, so order needs no lock although eight threads ask
        // for it.
        threads.push_back(std::make_unique<TSyncThread>([&order, i] { order.push_back(i); }));
        threads.back()->Resume();
    }
    for (auto& t : threads) {
        while (!t->Done) {
            CheckSynchronize();
            WaitMainThread(1ms);
        }
    }
    EXPECT_EQ(order.size(), 8u);
}

TEST(Synchronize, WaitMainThreadEndsWhenNotified) {
    std::thread t([] {
        std::this_thread::sleep_for(20ms);
        NotifyMainThread();
    });
    const auto before = std::chrono::steady_clock::now();
    WaitMainThread(10s);
    // The notice comes after about 20 ms. A missed one would use up the full 10 s, well past this
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    t.join();
}

}  // namespace
}  // namespace norvaly::platform
