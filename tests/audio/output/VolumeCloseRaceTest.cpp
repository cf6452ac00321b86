// A volume change from the main thread may meet the end of a run, when the worker releases the ring.
// These cases make the two overlap many times; under ThreadSanitizer (and AddressSanitizer) any touch of
// a released ring, or an unguarded change of the ring reference, is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "audio/output/DSoundWrapper.h"
#include "tests/audio/output/OutputHarness.h"

namespace norvaly {
namespace {

using namespace platform;

TEST(VolumeCloseRace, WrapperVolumeWhileTheRingIsMadeAndReleased) {
    DrivenDeviceClock clock;
    VirtualSoundSystem system(clock);
    system.SetVolumeDelay(std::chrono::microseconds(30));
    DSoundWrapper w;
    ResetWrapper(w);
    WaveFormatEx format{WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
    std::atomic<bool> running{true};
    // Both sides start together: the worker's rounds begin once the main loop is calling, so the two
    // overlap (without this the worker could finish every round before the main loop's first call).
    std::latch started(1);
    std::thread worker([&] {
        const Guid zero{};
        started.wait();
        for (int i = 0; i < 200; ++i) {
            ResetWrapper(w);
            ASSERT_EQ(OpenDevice(w, system, &zero), SoundError::None);
            ASSERT_EQ(CreateBuffer(w, format, 4000), SoundError::None);
            StartBuffer(w);
            CloseWrapper(w);
        }
        running = false;
    });
    int calls = 0;
    do {
        SetBufferVolume(w, -(calls % 2000));
        if (++calls == 1)
            started.count_down();
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // let the worker at the lock
    } while (running);
    worker.join();
    EXPECT_GT(calls, 0);
}

TEST(VolumeCloseRace, OutputVolumeWhileRunsEnd) {
    test::OutputHarness h;
    h.System.SetVolumeDelay(std::chrono::microseconds(50));
    h.BeforeSleep = [](std::uint32_t) { std::this_thread::yield(); };
    h.Input(16, 2, 48000, test::TestPcm(4800));
    for (int run = 0; run < 40; ++run) {
        h.Done = false;
        h.Out->Run();
        while (!h.Done) {
            h.Out->SetVolume(-run * 10);
            platform::CheckSynchronize();
        }
    }
    EXPECT_EQ(h.In->Closed, 40);
    EXPECT_EQ(h.System.BufferCount(), 40u);
}

}  // namespace
}  // namespace norvaly
