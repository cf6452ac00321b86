// The ALSA device against a private ALSA configuration: the default PCM is a file PCM over the null
// PCM, so whatever the device plays lands in a file, byte for byte.
#include "platform/dsound/AlsaSoundSystem.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace norvaly::platform {
namespace {

namespace fs = std::filesystem;

// Checks listing, creation, pacing, volume and buffer limits of the ALSA sound system by filling a
// ring buffer and comparing it with the raw bytes that come out. SetUp has to point ALSA at the
// private configuration before a test opens anything. Playing tests then get the device and its
// ring through MakeRing, lock and fill the ring, play it, and release it before they read the
// capture.
class AlsaDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/norvaly-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        Capture = Dir / "out.raw";
        // The exclamation mark replaces an existing default instead of merging with it. The raw
        // format adds no header, so the file can be compared with the ring directly. The hint is
        // what puts testsink in ALSA's device listing.
        WriteConfig("pcm.!default { type file slave { pcm { type null } } file \"" + Capture.string() +
                    "\" format \"raw\" }\n"
                    "pcm.testsink { type null hint { show on description \"Test sink\" } }\n");
        setenv("HOME", Dir.c_str(), 1);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Points ALSA at a config of its own, so no system or user file takes part.
    void WriteConfig(const std::string& text) {
        const fs::path conf = Dir / "asound.conf";
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before ALSA reads it.
        std::ofstream(conf) << text;
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        // ALSA keeps the parsed configuration for the whole process. Dropping it makes the next
        // lookup read the new file, both between tests and when one test rewrites it.
        snd_config_update_free_global();
    }

    // Gives an empty vector when the file does not exist.
    std::vector<std::uint8_t> Captured() {
        std::ifstream in(Capture, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A frame is two 16-bit samples, 4 bytes, so 48000 Hz gives 192000 bytes per second.
    static WaveFormatEx Stereo16(std::uint32_t rate) {
        WaveFormatEx f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 2;
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 4;
        f.nAvgBytesPerSec = 4 * rate;
        return f;
    }

    // Stores the device in the fixture and returns the first failure. The ring belongs to the test
    // body, so it is destroyed before the device it was made on.
    HResult MakeRing(const WaveFormatEx& format, std::uint32_t bytes, std::unique_ptr<SoundBuffer>& ring) {
        HResult hr = System.Create(nullptr, Device);
        if (Failed(hr))
            return hr;
        SoundBufferDesc desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        return Device->CreateSoundBuffer(desc, ring);
    }

    fs::path Dir, Capture;
    AlsaSoundSystem System;
    // Declared after System, so it is destroyed first.
    std::unique_ptr<SoundDevice> Device;
};

TEST_F(AlsaDevice, ListsTheDefaultFirstThenThePcmsOfTheConfigWithStableIds) {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    std::vector<Guid> ids;
    // The default comes with a null id, stored here as an all-zero Guid so that the three lists
    // stay in step.
    ASSERT_EQ(System.Enumerate([&](const Guid* id, const char* description, const char* module) {
        ids.push_back(id != nullptr ? *id : Guid{});
        descriptions.emplace_back(description);
        names.emplace_back(module);
        return true;
    }),
              DS_OK);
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

    std::unique_ptr<SoundDevice> device;
    EXPECT_EQ(System.Create(&ids[index], device), DS_OK);
    // An id that matches no listed PCM has to fail, not fall back to the default.
    const Guid unknown = AlsaSoundSystem::IdForName("no such pcm");
    EXPECT_EQ(System.Create(&unknown, device), DSERR_NODRIVER);
}

TEST_F(AlsaDevice, PlaysTheRingBitForBitAtRealTimePace) {
    constexpr std::uint32_t kRate = 48000;
    constexpr std::uint32_t kRingFrames = 24000;  // half a second
    std::unique_ptr<SoundBuffer> ring;
    ASSERT_EQ(MakeRing(Stereo16(kRate), kRingFrames * 4, ring), DS_OK);
    std::span<std::uint8_t> a, b;
    ASSERT_EQ(ring->Lock(0, kRingFrames * 4, &a, &b, 0), DS_OK);
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which is 1 modulo 256. A shift by a whole 256-byte block would therefore show.
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    // Copied before Unlock, which gives the locked memory back to the ring.
    std::vector<std::uint8_t> pattern(a.begin(), a.end());
    ring->Unlock(a, b);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::uint32_t lastPlay = 0;
    std::uint64_t maxCommitted = 0;
    // Thirty sleeps of 5 ms are about 150 ms, or 28800 of the ring's 96000 bytes. The play cursor
    // does not wrap in that time, so it may be compared with the last one directly.
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::uint32_t play = 0, write = 0;
        ASSERT_EQ(ring->GetCurrentPosition(&play, &write), DS_OK);
        // Taken after the position, so a delay between the two can only loosen the bound. The
        // extra frame allows for rounding.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Never ahead of real time, although the null PCM takes everything at once.
        EXPECT_LE(play / 4, elapsed * kRate + 1) << i;
        EXPECT_GE(play, lastPlay);
        lastPlay = play;
        // Distance from play to write around the ring: with play at 95000 and write at 1000 it is
        // (1000 + 96000 - 95000) % 96000 = 2000 bytes.
        maxCommitted =
            std::max<std::uint64_t>(maxCommitted, (write + kRingFrames * 4 - play) % (kRingFrames * 4));
    }
    EXPECT_LT(maxCommitted, kRingFrames * 4 / 2);  // the write cursor stays close ahead
    ASSERT_EQ(ring->Stop(), DS_OK);
    // Ring and device go before the file is read, so that what was played has been written out.
    ring.reset();
    Device.reset();

    const auto captured = Captured();
    // The bound works out at 9600 bytes, 50 ms of sound, which leaves slack below the time slept.
    ASSERT_GE(captured.size(), 4u * kRate / 20);  // at least the 150 ms that passed
    // Also keeps std::equal below from reading past the end of the pattern.
    ASSERT_LE(captured.size(), pattern.size());   // less than one turn in that time
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), pattern.begin()));
}

TEST_F(AlsaDevice, VolumeIsAppliedAsGain) {
    std::unique_ptr<SoundBuffer> ring;
    ASSERT_EQ(MakeRing(Stereo16(8000), 8000 * 4, ring), DS_OK);
    std::span<std::uint8_t> a, b;
    ASSERT_EQ(ring->Lock(0, 8000 * 4, &a, &b, 0), DS_OK);
    for (std::size_t i = 0; i < a.size(); i += 2) {
        a[i] = 0x00;
        a[i + 1] = 0x40;  // 16384
    }
    ring->Unlock(a, b);
    // The volume is in hundredths of a decibel: -2000 is -20 dB, a factor of 0.1, so 16384 becomes
    // 1638.4. The check allows 1 either way for rounding.
    ASSERT_EQ(ring->SetVolume(-2000), DS_OK);  // one tenth
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ring->Stop();
    ring.reset();
    const auto captured = Captured();
    ASSERT_GE(captured.size(), 2u);
    // Samples are little-endian, low byte first. All samples in the ring are equal, so it does not
    // matter where playback stopped.
    for (std::size_t i = 0; i + 1 < captured.size(); i += 2)
        ASSERT_NEAR(captured[i] | captured[i + 1] << 8, 1638, 1) << i;
}

TEST_F(AlsaDevice, OneRingPerDeviceAndFormatsAreChecked) {
    std::unique_ptr<SoundBuffer> ring, second;
    ASSERT_EQ(MakeRing(Stereo16(44100), 4410 * 4, ring), DS_OK);
    SoundBufferDesc desc;
    const WaveFormatEx format = Stereo16(44100);
    desc.dwBufferBytes = 4410 * 4;
    desc.lpwfxFormat = &format;
    // The first ring is still alive, so the device refuses another. Once it is released, the same
    // description is accepted.
    EXPECT_EQ(Device->CreateSoundBuffer(desc, second), DSERR_ALLOCATED);
    ring.reset();
    EXPECT_EQ(Device->CreateSoundBuffer(desc, second), DS_OK);
    EXPECT_EQ(second->SetVolume(0), DSERR_CONTROLUNAVAIL);  // made without the volume control
}

TEST_F(AlsaDevice, WithoutAnyPlayablePcmCreateFailsCleanly) {
    // No default PCM at all, and a default on a card that is not there.
    for (const char* config : {"", "pcm.!default { type hw card 7 }\n"}) {
        WriteConfig(config);
        std::unique_ptr<SoundDevice> device;
        // The failure has to show here, at Create, and leave the device pointer null.
        const HResult hr = System.Create(nullptr, device);
        EXPECT_TRUE(Failed(hr)) << config;
        EXPECT_EQ(device, nullptr);
        int count = 0;
        // The comma operator counts the entry and then returns true, which asks for the next one.
        EXPECT_EQ(System.Enumerate([&](const Guid*, const char*, const char*) { return ++count, true; }),
                  DS_OK);
        EXPECT_GE(count, 1);  // the default is listed even when it cannot be opened
    }
}

}  // namespace
}  // namespace norvaly::platform
