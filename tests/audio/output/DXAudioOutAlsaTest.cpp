// The output through the real ALSA device: a private configuration makes the default PCM a file PCM
// over the null PCM, and the captured file must hold the input's samples.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/output/DXAudioOut.h"
#include "platform/core/Synchronize.h"
#include "tests/audio/output/MemoryIn.h"

namespace norvaly {
namespace {

namespace fs = std::filesystem;

class AlsaOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvaly-alsa-out-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        Capture = Dir / "out.raw";
        const fs::path conf = Dir / "asound.conf";
        std::ofstream(conf) << "pcm.!default { type file slave { pcm { type null } } file \""
                            << Capture.string() << "\" format \"raw\" }\n";
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        setenv("HOME", Dir.c_str(), 1);
        snd_config_update_free_global();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Dir, ec);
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
    std::ofstream(Dir / "asound.conf") << "pcm.!default { type hw card 7 }\n";
    snd_config_update_free_global();
    auto out = platform::MakeComponent<TDXAudioOut>();
    auto in = platform::MakeComponent<test::TMemoryIn>(16, 2, 44100, test::TestPcm(400));
    out->SetInput(in.get());
    ASSERT_TRUE(RunToEnd(*out));
    EXPECT_EQ(out->GetExceptionMessage(), "Failed to create DirectSound device");
}

}  // namespace
}  // namespace norvaly
