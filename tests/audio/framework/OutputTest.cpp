// Runs of an output: start, end, stops, failures, input changes, progress and the event thread.
#include "TestAudio.h"
#include "audio/framework/AuThread.h"
#include "audio/framework/EventHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace norvaly::test {
namespace {

using namespace std::chrono_literals;

class OutputTest : public ::testing::Test {
  protected:
    OutputTest() {
        Out.SetName("Out");
        In.FillFrames(1000);  // 4000 bytes
    }

    // Records the order in which events arrive, on the main thread.
    void RecordEvents() {
        Out.SetOnDone([this](platform::TComponent& s) {
            EXPECT_EQ(&s, &Out);
            Events.push_back("done");
        });
        Out.SetOnThreadException([this](platform::TComponent&) { Events.push_back("exception"); });
    }

    bool WaitIdle() {
        return WaitUntil([this] { return Out.RunState() == rsIdle && Out.Finishes == Out.Starts; });
    }

    platform::TComponent Root;
    TTestOutput& Out = Root.CreateComponent<TTestOutput>();
    TTestInput& In = Root.CreateComponent<TTestInput>();
    std::vector<std::string> Events;
};

TEST_F(OutputTest, RunRefusesWithoutInputAndWhileBusy) {
    try {
        Out.Run();
        FAIL() << "Run without input";
    } catch (const EAuException& e) {
        EXPECT_STREQ(e.what(), "Input is not assigned");
    }
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.RunState() == rsPlaying; }));
    try {
        Out.Run();
        FAIL() << "Run while playing";
    } catch (const EAuException& e) {
        EXPECT_STREQ(e.what(), "Component is Busy");
    }
    Out.StopRun(false);
    EXPECT_EQ(Out.Starts, 1);
}

TEST_F(OutputTest, RunPlaysTheWholeInputThenDeliversOnDone) {
    RecordEvents();
    In.SetEndSample(-1);
    Out.SetInput(&In);
    Out.BlockBytes = 1500;  // not a divisor of the data size
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 1; }));
    EXPECT_EQ(Events, std::vector<std::string>{"done"});
    EXPECT_EQ(Out.RunState(), rsIdle);
    EXPECT_EQ(Out.Sink, In.Data);
    EXPECT_EQ(Out.SeenChannels, 2);
    EXPECT_TRUE(Out.InputOpenAtFinish);
    EXPECT_FALSE(In.GetInRun());
    EXPECT_FALSE(In.SourceOpen());
    EXPECT_EQ(Out.GetExceptionMessage(), "");
    // The worker parks and serves the next run.
    Out.Sink.clear();
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 2; }));
    EXPECT_EQ(Out.Sink, In.Data);
}

TEST_F(OutputTest, SynchronousStopEndsTheRunCompletelyWithoutOnDone) {
    RecordEvents();
    In.SetLoop(true);  // would play for ever
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > 10000; }));
    Out.StopRun(false);
    EXPECT_EQ(Out.RunState(), rsIdle);
    EXPECT_FALSE(Out.GetInRun());
    EXPECT_FALSE(Out.GetKeepWriting());
    EXPECT_FALSE(In.GetInRun());
    EXPECT_EQ(Out.Finishes, 1);
    Pump(50ms);
    EXPECT_TRUE(Events.empty());
}

TEST_F(OutputTest, SynchronousStopOnAnIdleOutputReturnsAtOnce) {
    RecordEvents();
    Out.SetInput(&In);
    Out.StopRun(false);
    Out.StopRun(true);
    Pump(30ms);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Out.Starts, 0);
    // The stale stop requests belong to no run: the next run plays to its end.
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 1; }));
    EXPECT_EQ(Out.Sink, In.Data);
}

TEST_F(OutputTest, AsynchronousStopReturnsAtOnceAndOnDoneFollows) {
    RecordEvents();
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > 0; }));
    Out.StopRun(true);
    ASSERT_TRUE(WaitUntil([this] { return !Events.empty(); }));
    EXPECT_EQ(Events, std::vector<std::string>{"done"});
    // OnDone comes once the run has ended and the worker is parked.
    EXPECT_EQ(Out.RunState(), rsIdle);
    EXPECT_EQ(Out.Finishes, 1);
    EXPECT_FALSE(In.GetInRun());
}

TEST_F(OutputTest, OnDoneHandlerMayStartTheNextRun) {
    int done = 0;
    Out.SetOnDone([&](platform::TComponent&) {
        if (++done < 3) {
            Out.Run();
        }
    });
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([&] { return done == 3; }));
    EXPECT_EQ(Out.Starts, 3);
    EXPECT_EQ(Out.Sink.size(), 3 * In.Data.size());
}

struct FailureCase {
    const char* Name;
    bool InStart;
    bool InWrite;
    bool InFinish;
    const char* Message;
};

class OutputFailureTest : public OutputTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OutputFailureTest, FailureIsKeptAndReportedThenTheRunFinishes) {
    const FailureCase& c = GetParam();
    RecordEvents();
    Out.ThrowInStart = c.InStart;
    Out.ThrowInWrite = c.InWrite;
    Out.ThrowInFinish = c.InFinish;
    Out.SetInput(&In);
    Out.Run();  // a failure in the run never reaches the caller
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 2; }));
    EXPECT_EQ(Events, (std::vector<std::string>{"exception", "done"}));
    EXPECT_EQ(Out.GetExceptionMessage(), c.Message);
    EXPECT_EQ(Out.Finishes, 1);  // also after a failed StartOutput
    EXPECT_EQ(Out.RunState(), rsIdle);
    EXPECT_FALSE(In.GetInRun());
    // Run empties the message; the worker survives.
    Out.ThrowInStart = Out.ThrowInWrite = Out.ThrowInFinish = false;
    Out.Run();
    EXPECT_EQ(Out.GetExceptionMessage(), "");
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 3; }));
    EXPECT_EQ(Out.Starts, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFailureTest,
                         ::testing::Values(FailureCase{"StartOutput", true, false, false, "Start failed"},
                                           FailureCase{"WriteBlock", false, true, false, "Write failed"},
                                           FailureCase{"FinishOutput", false, false, true, "Finish failed"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OutputTest, ReaderFailureEndsTheRunWithItsMessage) {
    RecordEvents();
    In.BlockLimit = 500;
    In.FailReadAfter = 2;
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 2; }));
    EXPECT_EQ(Out.GetExceptionMessage(), "Read failed");
    EXPECT_FALSE(In.GetInRun());
}

TEST_F(OutputTest, InputThatCannotOpenGivesAnEmptyRun) {
    RecordEvents();
    In.FailOpen = true;
    Out.SetInput(&In);
    Out.Run();
    // StartOutput's format query opens the source again and fails there: that ends the run.
    ASSERT_TRUE(WaitUntil([this] { return Events.size() == 2; }));
    EXPECT_EQ(Out.GetExceptionMessage(), "Cannot open file memory.raw");
    EXPECT_TRUE(Out.Sink.empty());
}

TEST_F(OutputTest, ReplacingTheInputDuringARunRestartsWithTheNewOne) {
    TTestInput& second = Root.CreateComponent<TTestInput>();
    second.FillFrames(10);
    for (auto& b : second.Data) {
        b = 0xEE;
    }
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > 0; }));
    Out.SetInput(&second);
    EXPECT_FALSE(In.GetInRun());
    ASSERT_TRUE(WaitUntil([this] { return Out.Starts == 2; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Out.GetInput(), &second);
    ASSERT_GE(Out.Sink.size(), second.Data.size());
    EXPECT_TRUE(std::equal(second.Data.begin(), second.Data.end(), Out.Sink.end() - 40));
}

TEST_F(OutputTest, ClearingTheInputDuringARunStopsAndLeavesTheOutputIdle) {
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > 0; }));
    Out.SetInput(nullptr);
    EXPECT_EQ(Out.RunState(), rsIdle);
    EXPECT_EQ(Out.GetInput(), nullptr);
    EXPECT_FALSE(In.GetInRun());
    Pump(20ms);
    EXPECT_EQ(Out.Starts, 1);
}

TEST_F(OutputTest, DestroyingThePlayingInputStopsTheOutput) {
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > 0; }));
    Root.DestroyComponent(In);
    EXPECT_EQ(Out.GetInput(), nullptr);
    EXPECT_EQ(Out.RunState(), rsIdle);
    EXPECT_EQ(Out.Finishes, 1);
}

TEST_F(OutputTest, InputOfAnotherOwnerIsDroppedWhenDestroyed) {
    auto other = platform::MakeComponent<TTestInput>();
    other->FillFrames(100);
    other->SetLoop(true);
    Out.SetInput(other.get());
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > 0; }));
    other.reset();
    EXPECT_EQ(Out.GetInput(), nullptr);
    EXPECT_EQ(Out.RunState(), rsIdle);
}

TEST_F(OutputTest, ProgressIsPostedOnlyWhenThePercentageChanges) {
    std::vector<std::int32_t> seen;
    Out.SetOnProgress([&](platform::TComponent&) { seen.push_back(0); });
    RecordEvents();
    In.Data.resize(800);
    Out.BlockBytes = 100;  // eight blocks of 12.5 %
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return !Events.empty(); }));
    EXPECT_EQ(Out.PercentBeforeBlock, (std::vector<std::int32_t>{0, 12, 25, 38, 50, 62, 75, 88, 100}));
    // 0 equals the starting LastProgress; each later value is a change.
    EXPECT_EQ(seen.size(), 8u);
}

TEST_F(OutputTest, ProgressPercentRoundsHalvesToEven) {
    EXPECT_EQ(Out.ProgressPercent(), 0);  // no input
    Out.SetInput(&In);
    struct Case {
        std::int64_t Delivered, Pcm;
        std::int32_t Percent;
    };
    const Case
        cases[] = {{5, -1, -1}, {0, 0, 0},   {0, 8, 0},   {1, 8, 12}, {3, 8, 38},
                   {5, 8, 62},  {7, 8, 88},  {8, 8, 100}, {1, 3, 33}, {2, 3, 67},
                   {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {1, 400, 0}};  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2
    for (const Case& c : cases) {
        In.SetProgress(c.Delivered, c.Pcm);
        EXPECT_EQ(Out.ProgressPercent(), c.Percent) << c.Delivered << "/" << c.Pcm;
    }
}

TEST_F(OutputTest, LoopingInputEndsOnlyByAStop) {
    RecordEvents();
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return Out.Delivered > static_cast<std::int64_t>(5 * In.Data.size()); }));
    EXPECT_EQ(Out.RunState(), rsPlaying);
    EXPECT_TRUE(Events.empty());
    Out.StopRun(true);
    ASSERT_TRUE(WaitUntil([this] { return !Events.empty(); }));
}

TEST_F(OutputTest, EmptyLoopingInputEndsByItself) {
    RecordEvents();
    In.Data.clear();
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([this] { return !Events.empty(); }));
    EXPECT_TRUE(Out.Sink.empty());
}

TEST_F(OutputTest, StopDuringStartOutputIsNotLost) {
    std::atomic<bool> inStart{false};
    std::atomic<bool> release{false};
    Out.StartHook = [&] {
        inStart = true;
        while (!release) {
            std::this_thread::yield();
        }
    };
    In.SetLoop(true);
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([&] { return inStart.load(); }));
    Out.StopRun(true);  // made while StartOutput runs
    release = true;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Out.Delivered, 0);
}

TEST_F(OutputTest, RunMadeWhileTheWorkerFinishesIsNotLost) {
    // OnDone is not assigned, so nothing holds the worker; Run is called the moment InRun drops, while
    // the worker is still on its way to park.
    Out.SetInput(&In);
    for (int i = 1; i <= 200; ++i) {
        Out.Run();
        ASSERT_TRUE(WaitUntil([&] { return Out.Finishes == i; })) << "run " << i << " was lost";
        while (Out.GetInRun()) {
        }
    }
}

TEST_F(OutputTest, RunMadeBeforeOnDoneIsDeliveredKeepsItsOwnEvents) {
    // Each second run is made the moment the first one has ended, often before the worker parks, and
    // fails in StartOutput, so it posts an exception and its own OnDone. The first run's OnDone must
    // not wait for a park that the second run's start skipped, nor drop the second run's events.
    RecordEvents();
    std::atomic<int> startCount{0};
    Out.StartHook = [&] {
        if (++startCount % 2 == 0) {
            throw EAuException("Second start failed");
        }
    };
    Out.SetInput(&In);
    constexpr int kRounds = 30;
    for (int round = 1; round <= kRounds; ++round) {
        Out.Run();
        while (Out.Starts != 2 * round - 1) {
            std::this_thread::yield();
        }
        while (Out.GetInRun()) {
        }
        Out.Run();
        ASSERT_TRUE(WaitUntil([&] { return Events.size() == 3u * round; }))
            << "round " << round << " delivered only " << Events.size() - 3u * (round - 1) << " events";
        const std::vector<std::string> last(Events.end() - 3, Events.end());
        EXPECT_EQ(last, (std::vector<std::string>{"done", "exception", "done"})) << "round " << round;
        ASSERT_TRUE(WaitIdle());
    }
}

TEST_F(OutputTest, FirstRunsOnDoneComesWhileALaterRunPlays) {
    // A looping second run made before the worker could park: the first run's OnDone is delivered
    // while the second one plays, and so are the second run's progress events.
    int done = 0;
    int progressAfterDone = 0;
    Out.SetOnDone([&](platform::TComponent&) { ++done; });
    Out.SetOnProgress([&](platform::TComponent&) {
        if (done > 0) {
            ++progressAfterDone;
        }
    });
    In.BlockLimit = 500;
    Out.SetInput(&In);
    Out.Run();
    while (Out.Starts != 1) {
        std::this_thread::yield();
    }
    while (Out.GetInRun()) {
    }
    In.SetLoop(true);
    Out.Run();
    EXPECT_TRUE(WaitUntil([&] { return done == 1 && progressAfterDone > 0; }));
    EXPECT_EQ(Out.RunState(), rsPlaying);
    Out.StopRun(false);
    EXPECT_EQ(done, 1);
}

TEST_F(OutputTest, AFailingFinishOutputsMessageIsThereWhenInRunDrops) {
    Out.SetInput(&In);
    for (int round = 1; round <= 20; ++round) {
        Out.ThrowInFinish = true;
        Out.Run();
        while (Out.Starts != round) {
            std::this_thread::yield();
        }
        while (Out.GetInRun()) {
        }
        EXPECT_EQ(Out.GetExceptionMessage(), "Finish failed") << "round " << round;
        // A clean run made at once ends with no message: the failed run's report cannot outlast it.
        Out.ThrowInFinish = false;
        Out.Run();
        ++round;
        ASSERT_TRUE(
            WaitUntil([&] { return Out.Starts == round && Out.Finishes == round && !Out.GetInRun(); }));
        EXPECT_EQ(Out.GetExceptionMessage(), "") << "round " << round;
    }
}

TEST_F(OutputTest, OutputWithoutHandlersPostsNothing) {
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(EventHandler(), nullptr);
    EXPECT_EQ(EventHandler()->QueueLength(), 0u);
}

TEST_F(OutputTest, ThrowingHandlerDoesNotEndEventDelivery) {
    int calls = 0;
    Out.SetOnDone([&](platform::TComponent&) {
        ++calls;
        throw EAuException("handler failed");
    });
    Out.SetInput(&In);
    Out.Run();
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
    Out.Run();
    ASSERT_TRUE(WaitUntil([&] { return calls == 2; }));
}

TEST_F(OutputTest, EventTakenBeforeTheOutputIsDestroyedIsNotDelivered) {
    int calls = 0;
    Out.SetOnDone([&](platform::TComponent&) { ++calls; });
    Out.SetInput(&In);
    Out.Run();
    // Without running the main thread's calls: the event thread takes OnDone and waits in Synchronize.
    while (Out.Finishes == 0 || Out.GetInRun()) {
        std::this_thread::sleep_for(1ms);
    }
    while (EventHandler()->QueueLength() != 0) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(50ms);
    Root.DestroyComponent(Out);
    Pump(30ms);
    EXPECT_EQ(calls, 0);
}

// Outputs made and destroyed outside the fixture's root.
TEST(EventHandlerLife, LastOutputEndsTheEventThreadAndANewOneStartsAnother) {
    ASSERT_EQ(EventHandler(), nullptr);
    auto first = platform::MakeComponent<TTestOutput>();
    TEventHandler* handler = EventHandler();
    ASSERT_NE(handler, nullptr);
    auto second = platform::MakeComponent<TTestOutput>();
    EXPECT_EQ(EventHandler(), handler);  // shared
    first.reset();
    EXPECT_EQ(EventHandler(), handler);
    const auto before = std::chrono::steady_clock::now();
    second.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(EventHandler(), nullptr);
    EXPECT_LT(took, 2s);  // it must not wait out more than its own 100 ms wait
    auto third = platform::MakeComponent<TTestOutput>();
    EXPECT_NE(EventHandler(), nullptr);
    // A new thread delivers events again.
    TTestInput in(nullptr);
    in.FillFrames(10);
    bool done = false;
    third->SetOnDone([&](platform::TComponent&) { done = true; });
    third->SetInput(&in);
    third->Run();
    EXPECT_TRUE(WaitUntil([&] { return done; }));
    third.reset();
}

}  // namespace
}  // namespace norvaly::test
