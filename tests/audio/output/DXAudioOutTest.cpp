#include "audio/output/DXAudioOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/Exception.h"
#include "tests/audio/output/OutputHarness.h"

namespace norvaly {
namespace {

using namespace platform;
using test::OutputHarness;
using test::TestPcm;

// The recorded bytes are the input, then nothing but the silence byte.
void ExpectInputThenSilence(const std::vector<std::uint8_t>& played, const std::vector<std::uint8_t>& input,
                            std::uint8_t silence) {
    ASSERT_GE(played.size(), input.size());
    const auto mismatch = std::mismatch(input.begin(), input.end(), played.begin());
    ASSERT_EQ(mismatch.first, input.end()) << "first difference at byte " << (mismatch.first - input.begin());
    const auto noise = std::find_if(played.begin() + static_cast<std::ptrdiff_t>(input.size()), played.end(),
                                    [silence](std::uint8_t b) { return b != silence; });
    EXPECT_EQ(noise, played.end()) << "not silence at byte " << (noise - played.begin());
}

class Output : public ::testing::Test {
  protected:
    OutputHarness H;
};

TEST_F(Output, Stereo16PlaysOutByteForByteThenSilence) {
    const auto pcm = TestPcm(44100 * 4 * 5 / 2);  // 2.5 s: longer than the ring
    auto& input = H.Input(16, 2, 44100, pcm);
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(H.Out->GetExceptionMessage(), "");
    const auto ring = H.System.Buffer(0);
    EXPECT_EQ(ring.Bytes, 262144u);
    // Everything that was handed to the ring was heard before the ring stopped: the whole input.
    ExpectInputThenSilence(ring.Played, pcm, 0);
    EXPECT_EQ(H.DrainSteps, 15);  // one turn of the ring (1.49 s) in 100 ms steps
    EXPECT_TRUE(ring.Released);
    EXPECT_EQ(input.Opened, 1);
    EXPECT_EQ(input.Closed, 1);
    EXPECT_EQ(H.Out->RunState(), rsIdle);
}

TEST_F(Output, EightBitSilenceIs128) {
    const auto pcm = TestPcm(70560);  // 1.6 s of 8-bit mono: the end comes after a refill
    H.Input(8, 1, 44100, pcm);
    ASSERT_TRUE(H.RunToEnd());
    ExpectInputThenSilence(H.System.Buffer(0).Played, pcm, 128);
}

TEST_F(Output, AShortInputIsPrefilledStartedAndDrainedInOneCall) {
    const auto pcm = TestPcm(22050 * 4 / 2);  // 0.5 s at 22050 Hz
    H.Input(16, 2, 22050, pcm);
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(H.Passes, 0);
    EXPECT_EQ(H.DrainSteps, 30);
    const auto ring = H.System.Buffer(0);
    EXPECT_EQ(ring.Plays, 1);
    ExpectInputThenSilence(ring.Played, pcm, 0);
}

TEST_F(Output, AnEmptyInputPlaysSilenceAndStops) {
    H.Input(8, 2, 44100, {});
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(H.Out->GetExceptionMessage(), "");
    const auto ring = H.System.Buffer(0);
    EXPECT_EQ(ring.Plays, 1);
    EXPECT_GE(ring.Stops, 1);
    ASSERT_FALSE(ring.Played.empty());
    ExpectInputThenSilence(ring.Played, {}, 128);  // never the zero bytes the ring was made with
}

// Inputs shorter than one drain step, at both depths: the ring is silence of the right value behind
// them (no DC step for 8-bit data), and the drain, which lasts a little more than one turn of the
// ring, never plays the start of the sound again.
struct ShortCase {
    std::int32_t Bits, Channels, Ms;
};

class OutputShortInput : public ::testing::TestWithParam<ShortCase> {};

TEST_P(OutputShortInput, IsHeardOnceThenOnlySilence) {
    const ShortCase c = GetParam();
    OutputHarness h;
    const std::size_t bytes = static_cast<std::size_t>(44100 * c.Ms / 1000) * c.Channels * (c.Bits / 8);
    const auto pcm = TestPcm(bytes, static_cast<std::uint32_t>(c.Ms));
    h.Input(c.Bits, c.Channels, 44100, pcm);
    ASSERT_TRUE(h.RunToEnd());
    const auto ring = h.System.Buffer(0);
    // The drain outlasted one turn: what would come round again was played.
    ASSERT_GT(ring.Played.size(), static_cast<std::size_t>(ring.Bytes));
    ExpectInputThenSilence(ring.Played, pcm, c.Bits == 8 ? 128 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputShortInput,
                         ::testing::Values(ShortCase{8, 1, 50}, ShortCase{8, 2, 99}, ShortCase{16, 2, 50},
                                           ShortCase{16, 1, 99}),
                         [](const auto& info) {
                             return std::to_string(info.param.Bits) + "bit" +
                                    std::to_string(info.param.Channels) + "ch" +
                                    std::to_string(info.param.Ms) + "ms";
                         });

TEST(OutputDrain, WaitsOneTurnOfTheRing) {
    struct Case {
        std::int32_t Rate;
        std::uint32_t Ms;
    };
    for (const Case c : {Case{44100, 1487}, Case{22050, 2973}, Case{11025, 5945}, Case{8000, 8192},
                         Case{131072, 500}, Case{192000, 342}}) {
        EXPECT_EQ(TDXAudioOut::DrainMilliseconds(262144, 16, 2, c.Rate), c.Ms) << c.Rate;
    }
    EXPECT_EQ(TDXAudioOut::DrainMilliseconds(65536, 8, 1, 44100), 1487u);
    EXPECT_EQ(TDXAudioOut::DrainMilliseconds(262144, 16, 2, 0), 0u);
}

TEST_F(Output, AStalledRingEndsWithAudioOutputErrorAfterThreeSecondsWithoutRoom) {
    int failures = 0;
    H.Out->SetOnThreadException([&](TComponent& sender) {
        EXPECT_EQ(&sender, H.Out.get());
        ++failures;
    });
    H.Input(16, 2, 44100, TestPcm(44100 * 4 * 4));
    H.BeforeSleep = [this](std::uint32_t) { H.System.Stall(true); };
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(H.Out->GetExceptionMessage(), "Audio output error");
    EXPECT_EQ(H.Passes, 9);  // 8 passes of 400 ms without room
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(H.System.Buffer(0).Released);
    EXPECT_EQ(H.In->Closed, 1);
}

TEST_F(Output, InvalidDeviceNumbersEndTheRunBeforeAnyDeviceIsOpened) {
    H.Input(16, 2, 44100, TestPcm(4000));
    ASSERT_EQ(H.Out->GetDeviceCount(), 1);
    for (std::int32_t number : {1, -1}) {
        H.Out->SetDeviceNumber(number);
        EXPECT_EQ(H.Out->GetDeviceNumber(), number);
        ASSERT_TRUE(H.RunToEnd());
        EXPECT_EQ(H.Out->GetExceptionMessage(), "Invalid device number") << number;
    }
    EXPECT_TRUE(H.System.Log().CreatedDevices.empty());

    H.System.SetDevices({});  // nothing to play on when the output is made
    H.MakeOutput();
    H.Input(16, 2, 44100, TestPcm(4000));
    EXPECT_EQ(H.Out->GetDeviceCount(), 0);
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(H.Out->GetExceptionMessage(), "Invalid device number");
}

TEST_F(Output, DeviceAndRingFailuresAreReportedWithTheirCode) {
    struct Case {
        VirtualCall Call;
        SoundError Code;
        std::int32_t Bits;
        const char* Message;
    };
    for (const Case& c :
         {Case{VirtualCall::Open, SoundError::NoDevice, 16, "Failed to create DirectSound device"},
          Case{VirtualCall::MakeRing, SoundError::OutOfMemory, 16,
               "Failed to create DirectSound buffer8007000E"},
          Case{VirtualCall::Enumerate, SoundError::None, 12, "Failed to create DirectSound buffer88780064"},
          Case{VirtualCall::Enumerate, SoundError::None, 0, "Failed to create DirectSound buffer80070057"}}) {
        H.System.ClearFailures();
        if (c.Code != SoundError::None)
            H.System.FailCall(c.Call, c.Code);
        auto& input = H.Input(c.Bits, 2, 44100, TestPcm(4000));
        ASSERT_TRUE(H.RunToEnd());
        EXPECT_EQ(H.Out->GetExceptionMessage(), c.Message);
        EXPECT_EQ(input.Closed, 1);  // the input is closed after a failed start too
    }
}

struct FormatCase {
    std::int32_t Bits, Channels;
    std::uint16_t Tag, CbSize;
    std::uint32_t Mask;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.Bits << "-bit " << c.Channels << " channels";
}

class OutputFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutputFormat, RingFormatFollowsTheInput) {
    const FormatCase& c = GetParam();
    OutputHarness h;
    h.Input(c.Bits, c.Channels, 48000, TestPcm(static_cast<std::size_t>(c.Bits / 8 * c.Channels * 100)));
    ASSERT_TRUE(h.RunToEnd());
    ASSERT_EQ(h.Out->GetExceptionMessage(), "");
    const auto ring = h.System.Buffer(0);
    const auto& f = ring.RawFormat;
    EXPECT_EQ(f.Format.wFormatTag, c.Tag);
    EXPECT_EQ(f.Format.cbSize, c.CbSize);
    EXPECT_EQ(f.Format.nChannels, c.Channels);
    EXPECT_EQ(f.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(f.Format.wBitsPerSample, c.Bits);
    EXPECT_EQ(f.Format.nBlockAlign, c.Channels * c.Bits / 8);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 48000u * c.Channels * c.Bits / 8);
    EXPECT_EQ(ring.Bytes, 65536u * c.Channels * c.Bits / 8);
    if (c.Tag == kExtensibleFormatTag) {
        EXPECT_EQ(f.dwChannelMask, c.Mask);
        EXPECT_EQ(f.SubFormat, kPcmSubFormat);
        EXPECT_EQ(f.Samples.wValidBitsPerSample, 0);
    }
    EXPECT_EQ(ring.Format.Channels, c.Channels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputFormat,
    ::testing::Values(
        FormatCase{8, 1, WAVE_FORMAT_PCM, 0, 0}, FormatCase{8, 2, WAVE_FORMAT_PCM, 0, 0},
        FormatCase{16, 1, WAVE_FORMAT_PCM, 0, 0}, FormatCase{16, 2, WAVE_FORMAT_PCM, 0, 0},
        FormatCase{32, 2, WAVE_FORMAT_PCM, 0, 0}, FormatCase{16, 6, kExtensibleFormatTag, 22, 0x3F},
        FormatCase{24, 2, kExtensibleFormatTag, 22, 0x3}, FormatCase{24, 1, kExtensibleFormatTag, 22, 0},
        FormatCase{16, 4, kExtensibleFormatTag, 22, 0}, FormatCase{16, 3, kExtensibleFormatTag, 22, 0},
        FormatCase{32, 8, kExtensibleFormatTag, 22, 0xFF}),
    [](const auto& info) {
        return std::to_string(info.param.Bits) + "bit" + std::to_string(info.param.Channels) + "ch";
    });

TEST_F(Output, AStopMidRunReturnsWithinOnePass) {
    const auto pcm = TestPcm(44100 * 4 * 30);
    H.Input(16, 2, 44100, pcm);
    // Let real time pass in each sleep, so that the run is still going when the stop comes.
    H.BeforeSleep = [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    H.Done = false;
    H.Out->Run();
    while (H.Passes < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = H.Passes + H.DrainSteps;
    H.Out->StopRun(false);
    EXPECT_LE(H.Passes + H.DrainSteps - before, 1);
    EXPECT_EQ(H.Out->RunState(), rsIdle);
    EXPECT_EQ(H.In->Closed, 1);
    EXPECT_FALSE(H.Done);  // a synchronous stop delivers no OnDone
    const auto ring = H.System.Buffer(0);
    EXPECT_TRUE(ring.Released);
    ASSERT_LE(ring.Played.size(), pcm.size());
    EXPECT_TRUE(std::equal(ring.Played.begin(), ring.Played.end(), pcm.begin()));
}

TEST_F(Output, EachNewUnderrunCountGivesOneNotification) {
    int underruns = 0;
    H.Out->SetOnUnderrun([&](TComponent& sender) {
        EXPECT_EQ(&sender, H.Out.get());
        ++underruns;
    });
    H.Input(16, 2, 44100, TestPcm(44100 * 4 * 6));
    // The worker is held up for two seconds (more than the ring) before its 3rd and 6th pass.
    H.BeforeSleep = [this](std::uint32_t ms) {
        if (ms == TDXAudioOut::kPassMilliseconds && (H.Passes == 3 || H.Passes == 6))
            H.Clock.AdvanceMs(2000);
    };
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(underruns, 2);
    const auto ring = H.System.Buffer(0);
    EXPECT_EQ(ring.Plays, 3);  // started once, resumed after each underrun
    EXPECT_EQ(H.Out->GetExceptionMessage(), "");
}

TEST_F(Output, AVolumeChosenBeforeARunReachesItsRingAndTheRingOfTheNextRun) {
    H.Out->SetVolume(-700);  // no ring yet: kept for the ring the run makes
    H.Input(16, 2, 44100, TestPcm(44100 * 4 * 3));
    std::mutex lock;
    std::condition_variable cv;
    bool holding = false, release = false;
    H.BeforeSleep = [&](std::uint32_t) {
        std::unique_lock l(lock);
        if (release)
            return;
        holding = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    };
    H.Done = false;
    H.Out->Run();
    {
        std::unique_lock l(lock);
        cv.wait(l, [&] { return holding; });
    }
    H.Out->SetVolume(-1200);
    H.System.RefuseVolume(true);
    try {
        H.Out->SetVolume(-100);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Control not available");
    }
    H.System.RefuseVolume(false);
    {
        std::lock_guard l(lock);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(H.WaitDone());
    H.Out->SetVolume(-300);  // after the run: the released ring is not touched
    EXPECT_EQ(H.System.Buffer(0).Volumes, (std::vector<std::int32_t>{-700, -1200}));
    ASSERT_TRUE(H.RunToEnd());
    EXPECT_EQ(H.System.Buffer(1).Volumes, std::vector<std::int32_t>{-300});
}

TEST_F(Output, TheFirstSampleIsHeardAtTheChosenVolume) {
    // The volume is chosen before the run, as the alarm player does. When the worker first waits,
    // the ring has started but the clock has not moved: nothing has been played yet, and the ring
    // must already be at the chosen level.
    for (const std::int32_t volume : {-600, -2000}) {
        SCOPED_TRACE(volume);
        std::optional<platform::VirtualBufferLog> atFirstWait;
        H.BeforeSleep = [&](std::uint32_t) {
            if (!atFirstWait)
                atFirstWait = H.System.Buffer(H.System.BufferCount() - 1);
        };
        H.Out->SetVolume(volume);
        H.Input(16, 2, 44100, TestPcm(44100 * 4 / 2));
        ASSERT_TRUE(H.RunToEnd());
        ASSERT_TRUE(atFirstWait.has_value());
        EXPECT_EQ(atFirstWait->Plays, 1);
        EXPECT_TRUE(atFirstWait->Played.empty());
        EXPECT_EQ(atFirstWait->Volumes, std::vector<std::int32_t>{volume});
        EXPECT_FALSE(H.System.Buffer(H.System.BufferCount() - 1).Played.empty());
    }
}

// A stop takes effect within one wait of the output, also while it drains the end of a short sound,
// whose drain lasts a whole turn of the ring (8.2 s at 8 kHz). The device plays in real time here and
// the output's own waits are used. The figures are printed; the bound only catches a hang.
struct StopCase {
    std::int32_t Rate;
    bool Draining;
};

class OutputStopLatency : public ::testing::TestWithParam<StopCase> {};

TEST_P(OutputStopLatency, StopRunReturnsPromptly) {
    const StopCase c = GetParam();
    platform::SteadyDeviceClock clock;
    platform::VirtualSoundSystem system(clock);
    auto out = platform::MakeComponent<TDXAudioOut>(&system);
    // Draining: 50 ms of sound, so the first call pre-fills, starts and drains. Otherwise 30 s.
    const std::size_t frames = static_cast<std::size_t>(c.Rate) * (c.Draining ? 50 : 30000) / 1000;
    auto in = platform::MakeComponent<test::TMemoryIn>(16, 2, c.Rate, TestPcm(frames * 4));
    out->SetInput(in.get());
    out->Run();
    const auto begun = std::chrono::steady_clock::now();
    while (system.BufferCount() == 0 || system.Buffer(0).Plays == 0) {
        ASSERT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(350));  // inside a pass or a drain step
    ASSERT_EQ(out->RunState(), rsPlaying);
    const auto before = std::chrono::steady_clock::now();
    out->StopRun(false);
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    std::cout << "[ figure ] StopRun(false) at " << c.Rate << " Hz " << (c.Draining ? "draining" : "playing")
              << ": " << took.count() / 1000.0 << " ms\n";
    EXPECT_EQ(out->RunState(), rsIdle);
    EXPECT_EQ(out->GetExceptionMessage(), "");
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(in->Closed, 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, OutputStopLatency,
                         ::testing::Values(StopCase{8000, false}, StopCase{8000, true},
                                           StopCase{44100, false}, StopCase{44100, true},
                                           StopCase{48000, false}, StopCase{48000, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.Rate) +
                                    (info.param.Draining ? "Draining" : "Playing");
                         });

}  // namespace
}  // namespace norvaly
