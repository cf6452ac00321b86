// The output through the real ALSA device: a private configuration makes the default PCM a file PCM
// over the null PCM, and the captured file must hold the input's samples.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/output/DXAudioOut.h"
#include "platform/core/Synchronize.h"
#include "tests/audio/output/MemoryIn.h"
#include "tests/support/PrivateAlsa.h"
#include "tests/support/TempDir.h"

namespace norvaly {
namespace {

namespace fs = std::filesystem;

class AlsaOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = dir_.Path();
        Capture = Dir / "out.raw";
        test::UseAlsaConfig(Dir / "asound.conf",
                            "pcm.!default { type file slave { pcm { type null } } file \"" +
                                Capture.string() + "\" format \"raw\" }\n");
        setenv("HOME", Dir.c_str(), 1);
    }

    bool RunToEnd(TDXAudioOut& out) {
        bool done = false;
        out.SetOnDone([&](platform::TComponent&) { done = true; });
        out.Run();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < end)
            if (!platform::CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done;
    }

    norvaly::test::TempDir dir_{"norvaly-alsa-out-"};
    fs::path Dir, Capture;
};

TEST_F(AlsaOutput, TheCapturedFileHoldsTheInputsSamples) {
    constexpr int kRate = 48000;
    const auto pcm = test::TestPcm(kRate * 4 * 2);      // 2 s of 16-bit stereo: one refill after the pre-fill
    auto out = platform::MakeComponent<TDXAudioOut>();  // the default: ALSA
    ASSERT_GE(out->GetDeviceCount(), 1);
    auto in = platform::MakeComponent<test::TMemoryIn>(16, 2, kRate, pcm);
    out->SetInput(in.get());
    ASSERT_TRUE(RunToEnd(*out));
    ASSERT_EQ(out->GetExceptionMessage(), "");
    out.reset();

    std::ifstream file(Capture, std::ios::binary);
    const std::vector<std::uint8_t> captured{std::istreambuf_iterator<char>(file), {}};
    // Leading silence is allowed, then the input exactly, then only silence.
    const auto start = std::find_if(captured.begin(), captured.end(), [](std::uint8_t b) { return b != 0; });
    ASSERT_GE(captured.end() - start, static_cast<std::ptrdiff_t>(pcm.size()));
    const auto mismatch = std::mismatch(pcm.begin(), pcm.end(), start);
    ASSERT_EQ(mismatch.first, pcm.end()) << "first difference at byte " << (mismatch.first - pcm.begin());
    EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(pcm.size()), captured.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(AlsaOutput, WithoutAPlayablePcmTheRunFailsToCreateTheDevice) {
    test::UseAlsaConfig(Dir / "asound.conf", "pcm.!default { type hw card 7 }\n");
    auto out = platform::MakeComponent<TDXAudioOut>();
    auto in = platform::MakeComponent<test::TMemoryIn>(16, 2, 44100, test::TestPcm(400));
    out->SetInput(in.get());
    ASSERT_TRUE(RunToEnd(*out));
    EXPECT_EQ(out->GetExceptionMessage(), "Failed to create DirectSound device");
}

// Devices that fail during a run: writes fail, the pipe's reader has gone, or the write blocks inside the
// plugin for good. Each run ends with the output's error, and the main thread is free again soon after.
struct FailingTarget {
    const char* Name;
    const char* File;
};

class FailingAlsaOutput : public AlsaOutput, public ::testing::WithParamInterface<FailingTarget> {
  protected:
    void SetUp() override {
        AlsaOutput::SetUp();
        std::signal(SIGPIPE, SIG_IGN);  // as the program does
        test::UseAlsaConfig(Dir / "asound.conf",
                            std::string("pcm.!default { type file slave { pcm { type null } } file \"") +
                                GetParam().File + "\" format \"raw\" }\n");
    }
    void TearDown() override {
        // End the pipe readers this test started, so that the PCMs they hold close before the next test.
        test::EndOwnChildren();
        AlsaOutput::TearDown();
    }
};

TEST_P(FailingAlsaOutput, TheRunEndsWithTheOutputErrorAndTheMainThreadIsFreeWithinASecond) {
    using Clock = std::chrono::steady_clock;
    auto out = platform::MakeComponent<TDXAudioOut>();
    auto in = platform::MakeComponent<test::TMemoryIn>(16, 2, 44100, test::TestPcm(44100 * 4 * 20));
    out->SetInput(in.get());
    bool done = false;
    out->SetOnDone([&](platform::TComponent&) { done = true; });
    out->Run();
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (out->GetExceptionMessage().empty() && Clock::now() < until)
        if (!platform::CheckSynchronize())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(out->GetExceptionMessage(), "Audio output error");

    // The worker closes the device now; a synchronous stop waits for that, and no longer than that.
    const auto begin = Clock::now();
    out->StopRun(false);
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(1));
    EXPECT_EQ(out->RunState(), rsIdle);
    const auto destroyed = Clock::now();
    out.reset();
    EXPECT_LT(Clock::now() - destroyed, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Targets, FailingAlsaOutput,
                         ::testing::Values(FailingTarget{"full", "/dev/full"},
                                           FailingTarget{"readerGone", "|exec /bin/false"},
                                           FailingTarget{"readerStalled", "|exec /bin/sleep 1000"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AlsaOutput, AFormatTheDeviceCannotPlayFailsBeforeAnythingIsAllocated) {
    // Passes as a WAV format, but 4000 channels would take 262 MB of transfer buffer: the peak memory
    // of the process shows whether it was taken.
    auto peakKb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKb();
    for (const auto& [channels, rate] :
         {std::pair{4000, 44100}, std::pair{9, 44100}, std::pair{2, 999}, std::pair{2, 384001}}) {
        auto out = platform::MakeComponent<TDXAudioOut>();
        auto in = platform::MakeComponent<test::TMemoryIn>(8, channels, rate, test::TestPcm(8000));
        out->SetInput(in.get());
        ASSERT_TRUE(RunToEnd(*out));
        EXPECT_EQ(out->GetExceptionMessage(), "Failed to create DirectSound buffer88780064")
            << channels << " " << rate;
    }
    EXPECT_LT(peakKb() - before, 64 * 1024);
}

}  // namespace
}  // namespace norvaly
