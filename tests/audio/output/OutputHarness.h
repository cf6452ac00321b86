#pragma once
// An output on the virtual device with a driven clock: every sleep of the output moves the clock on at
// once, so a run of seconds of audio takes milliseconds. The main thread waits for a run's end by
// running its synchronised calls (events are delivered there).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "audio/output/DXAudioOut.h"
#include "platform/core/Synchronize.h"
#include "tests/audio/output/MemoryIn.h"
#include "tests/support/VirtualSoundSystem.h"

namespace norvaly::test {

class OutputHarness {
  public:
    OutputHarness() { MakeOutput(); }

    // (Re)creates the output, which lists the system's devices now.
    void MakeOutput() {
        Out.reset();
        Out = platform::MakeComponent<TDXAudioOut>(&System);
        Out->SetSleepFunction([this](std::uint32_t ms) {
            (ms == TDXAudioOut::kPassMilliseconds ? Passes : DrainSteps)++;
            if (BeforeSleep)
                BeforeSleep(ms);
            Clock.AdvanceMs(ms);
        });
        Out->SetOnDone([this](platform::TComponent&) { Done = true; });
    }

    TMemoryIn& Input(std::int32_t bits, std::int32_t channels, std::int32_t rate,
                     std::vector<std::uint8_t> data) {
        Out->SetInput(nullptr);
        In = platform::MakeComponent<TMemoryIn>(bits, channels, rate, std::move(data));
        Out->SetInput(In.get());
        return *In;
    }

    // Runs the output and waits (running the main thread's calls) until OnDone has been delivered.
    bool RunToEnd(std::chrono::seconds limit = std::chrono::seconds(30)) {
        Done = false;
        Out->Run();
        return WaitDone(limit);
    }
    bool WaitDone(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Done && std::chrono::steady_clock::now() < end) {
            if (!platform::CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Done;
    }

    platform::DrivenDeviceClock Clock;
    platform::VirtualSoundSystem System{Clock};
    std::atomic<int> Passes{0};
    std::atomic<int> DrainSteps{0};
    std::function<void(std::uint32_t)> BeforeSleep;  // runs on the worker before each sleep
    bool Done = false;                               // main thread only
    platform::TComponentPtr<TMemoryIn> In;
    platform::TComponentPtr<TDXAudioOut> Out;
};

}  // namespace norvaly::test
