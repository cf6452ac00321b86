// The ALSA device against a private ALSA configuration: the default PCM is a file PCM over the null
// PCM, so whatever the device plays lands in a file, byte for byte.
#include "platform/alsa/AlsaSoundSystem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/PrivateAlsa.h"
#include "tests/support/TempDir.h"
#include "tests/support/Stereo16Format.h"

namespace norvaly::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class AlsaDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = dir_.Path();
        Capture = Dir / "out.raw";
        WriteConfig("pcm.!default { type file slave { pcm { type null } } file \"" + Capture.string() +
                    "\" format \"raw\" }\n"
                    "pcm.testsink { type null hint { show on description \"Test sink\" } }\n");
        setenv("HOME", Dir.c_str(), 1);
    }

    // Points ALSA at a config of its own, so no system or user file takes part.
    void WriteConfig(const std::string& text) { test::UseAlsaConfig(Dir / "asound.conf", text); }

    std::vector<std::uint8_t> Captured() {
        std::ifstream in(Capture, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    SoundError MakeRing(const WaveFormatEx& format, std::uint32_t bytes, std::unique_ptr<Ring>& ring) {
        if (const SoundError e = System.Open(nullptr, Device); !Ok(e))
            return e;
        return Device->MakeRing(format, bytes, ring);
    }

    norvaly::test::TempDir dir_{"norvaly-alsa-"};
    fs::path Dir, Capture;
    AlsaSoundSystem System;
    std::unique_ptr<PlaybackDevice> Device;
};

TEST_F(AlsaDevice, ListsTheDefaultFirstThenThePcmsOfTheConfigWithStableIds) {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    std::vector<Guid> ids;
    ASSERT_EQ(System.Enumerate([&](const Guid* id, const char* description, const char* module) {
        ids.push_back(id != nullptr ? *id : Guid{});
        descriptions.emplace_back(description);
        names.emplace_back(module);
        return true;
    }),
              SoundError::None);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "default");
    EXPECT_TRUE(ids[0].IsNull());
    const auto sink = std::find(names.begin(), names.end(), "testsink");
    ASSERT_NE(sink, names.end());
    const auto index = sink - names.begin();
    EXPECT_EQ(descriptions[index], "Test sink");
    EXPECT_EQ(ids[index], AlsaSoundSystem::IdForName("testsink"));
    EXPECT_FALSE(ids[index].IsNull());
    EXPECT_NE(AlsaSoundSystem::IdForName("testsink"), AlsaSoundSystem::IdForName("testsinks"));

    std::unique_ptr<PlaybackDevice> device;
    EXPECT_EQ(System.Open(&ids[index], device), SoundError::None);
    const Guid unknown = AlsaSoundSystem::IdForName("no such pcm");
    EXPECT_EQ(System.Open(&unknown, device), SoundError::NoDevice);
}

TEST_F(AlsaDevice, PlaysTheRingBitForBitAtRealTimePace) {
    constexpr std::uint32_t kRate = 48000;
    constexpr std::uint32_t kRingFrames = 24000;  // half a second
    std::unique_ptr<Ring> ring;
    ASSERT_EQ(MakeRing(test::Stereo16Format(kRate), kRingFrames * 4, ring), SoundError::None);
    std::span<std::uint8_t> a, b;
    ASSERT_EQ(ring->Lock(0, kRingFrames * 4, &a, &b), SoundError::None);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    std::vector<std::uint8_t> pattern(a.begin(), a.end());
    ring->Unlock(a, b);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ring->Play(), SoundError::None);
    std::uint32_t lastPlay = 0;
    std::uint64_t maxCommitted = 0;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::uint32_t play = 0, write = 0;
        ASSERT_EQ(ring->Cursors(&play, &write), SoundError::None);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Never ahead of real time, although the null PCM takes everything at once.
        EXPECT_LE(play / 4, elapsed * kRate + 1) << i;
        EXPECT_GE(play, lastPlay);
        lastPlay = play;
        maxCommitted =
            std::max<std::uint64_t>(maxCommitted, (write + kRingFrames * 4 - play) % (kRingFrames * 4));
    }
    EXPECT_LT(maxCommitted, kRingFrames * 4 / 2);  // the write cursor stays close ahead
    ASSERT_EQ(ring->Stop(), SoundError::None);
    ring.reset();
    Device.reset();

    const auto captured = Captured();
    ASSERT_GE(captured.size(), 4u * kRate / 20);  // at least the 150 ms that passed
    ASSERT_LE(captured.size(), pattern.size());   // less than one turn in that time
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), pattern.begin()));
}

TEST_F(AlsaDevice, VolumeIsAppliedAsGain) {
    std::unique_ptr<Ring> ring;
    ASSERT_EQ(MakeRing(test::Stereo16Format(8000), 8000 * 4, ring), SoundError::None);
    std::span<std::uint8_t> a, b;
    ASSERT_EQ(ring->Lock(0, 8000 * 4, &a, &b), SoundError::None);
    for (std::size_t i = 0; i < a.size(); i += 2) {
        a[i] = 0x00;
        a[i + 1] = 0x40;  // 16384
    }
    ring->Unlock(a, b);
    ASSERT_EQ(ring->SetVolume(-2000), SoundError::None);  // one tenth
    ASSERT_EQ(ring->Play(), SoundError::None);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ring->Stop();
    ring.reset();
    const auto captured = Captured();
    ASSERT_GE(captured.size(), 2u);
    for (std::size_t i = 0; i + 1 < captured.size(); i += 2)
        ASSERT_NEAR(captured[i] | captured[i + 1] << 8, 1638, 1) << i;
}

TEST_F(AlsaDevice, OneRingPerDeviceAndFormatsAreChecked) {
    std::unique_ptr<Ring> ring, second;
    ASSERT_EQ(MakeRing(test::Stereo16Format(44100), 4410 * 4, ring), SoundError::None);
    const WaveFormatEx format = test::Stereo16Format(44100);
    EXPECT_EQ(Device->MakeRing(format, 4410 * 4, second), SoundError::Busy);
    ring.reset();
    EXPECT_EQ(Device->MakeRing(format, 4410 * 4, second), SoundError::None);
    second.reset();
    WaveFormatEx odd = format;
    odd.wBitsPerSample = 12;
    EXPECT_EQ(Device->MakeRing(odd, 4410 * 4, second), SoundError::BadFormat);
    EXPECT_EQ(Device->MakeRing(format, 4410 * 4 + 2, second), SoundError::InvalidArgument);
}

TEST_F(AlsaDevice, WithoutAnyPlayablePcmOpenFailsCleanly) {
    // No default PCM at all, and a default on a card that is not there.
    for (const char* config : {"", "pcm.!default { type hw card 7 }\n"}) {
        WriteConfig(config);
        std::unique_ptr<PlaybackDevice> device;
        const SoundError e = System.Open(nullptr, device);
        EXPECT_FALSE(Ok(e)) << config;
        EXPECT_EQ(device, nullptr);
        int count = 0;
        EXPECT_EQ(System.Enumerate([&](const Guid*, const char*, const char*) { return ++count, true; }),
                  SoundError::None);
        EXPECT_GE(count, 1);  // the default is listed even when it cannot be opened
    }
}

// File PCMs that fail as real devices do. Writes fail, the pipe's reader has gone, or nobody reads and
// the write blocks inside the plugin although the PCM is non-blocking.
struct FailingTarget {
    const char* Name;
    const char* File;
    bool Stalls;
};

class FailingPcm : public AlsaDevice, public ::testing::WithParamInterface<FailingTarget> {
  protected:
    void SetUp() override {
        AlsaDevice::SetUp();
        std::signal(SIGPIPE, SIG_IGN);  // as the program does
        WriteConfig(std::string("pcm.!default { type file slave { pcm { type null } } file \"") +
                    GetParam().File + "\" format \"raw\" }\n");
    }
    void TearDown() override {
        // End the readers this test started and let the PCMs they held close, before the next test.
        test::EndOwnChildren();
        AlsaDevice::TearDown();
    }
};

TEST_P(FailingPcm, TheRingIsLostOrStallsAndLetsGoWithinASecond) {
    std::unique_ptr<Ring> ring;
    ASSERT_EQ(MakeRing(test::Stereo16Format(44100), 44100 * 4, ring), SoundError::None);
    std::span<std::uint8_t> a, b;
    ASSERT_EQ(ring->Lock(0, 44100 * 4, &a, &b), SoundError::None);
    std::fill(a.begin(), a.end(), 0x55);
    ring->Unlock(a, b);
    ASSERT_EQ(ring->Play(), SoundError::None);

    // Lost at once, or a play cursor that stops (the pipe holds well under a second).
    SoundError hr = SoundError::None;
    std::uint32_t last = 0, play = 0;
    auto moved = Clock::now();
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && Clock::now() - moved < std::chrono::milliseconds(500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hr = ring->Cursors(&play, nullptr);
        if (!Ok(hr))
            break;
        if (play != last)
            moved = Clock::now();
        last = play;
    }
    if (GetParam().Stalls) {
        EXPECT_EQ(hr, SoundError::None);
        EXPECT_LT(Clock::now(), until) << "the play cursor never stopped";
    } else {
        EXPECT_EQ(hr, SoundError::Lost);
    }

    const auto begin = Clock::now();
    ring->Stop();
    ring.reset();
    Device.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Targets, FailingPcm,
                         ::testing::Values(FailingTarget{"full", "/dev/full", false},
                                           FailingTarget{"readerGone", "|exec /bin/false", false},
                                           FailingTarget{"readerStalled", "|exec /bin/sleep 1000", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AlsaDevice, SixChannelsReachTheDeviceInItsChannelOrder) {
    // The null PCM takes no channel map: the data is reordered to ALSA's default map.
    WaveFormatExtensible ext{};
    ext.Format.wFormatTag = kExtensibleFormatTag;
    ext.Format.cbSize = kExtensibleExtraBytes;
    ext.Format.nChannels = 6;
    ext.Format.nSamplesPerSec = 8000;
    ext.Format.wBitsPerSample = 16;
    ext.Format.nBlockAlign = 12;
    ext.Format.nAvgBytesPerSec = 12 * 8000;
    ext.SubFormat = kPcmSubFormat;
    ext.dwChannelMask = 0x3F;
    std::unique_ptr<Ring> ring;
    ASSERT_EQ(MakeRing(ext.Format, 8000 * 12, ring), SoundError::None);
    std::span<std::uint8_t> a, b;
    ASSERT_EQ(ring->Lock(0, 8000 * 12, &a, &b), SoundError::None);
    for (std::size_t i = 0; i < a.size(); i += 2) {
        a[i] = static_cast<std::uint8_t>(i / 2 % 6);  // the wave channel
        a[i + 1] = 0x10;
    }
    ring->Unlock(a, b);
    ASSERT_EQ(ring->Play(), SoundError::None);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ring->Stop();
    ring.reset();
    const auto captured = Captured();
    ASSERT_GE(captured.size(), 12u * 80);
    const std::uint8_t alsaOrder[6] = {0, 1, 4, 5, 2, 3};  // FL FR RL RR FC LFE
    for (std::size_t i = 0; i + 1 < captured.size(); i += 2) {
        ASSERT_EQ(captured[i], alsaOrder[i / 2 % 6]) << i;
        ASSERT_EQ(captured[i + 1], 0x10) << i;
    }
}

}  // namespace
}  // namespace norvaly::platform
