/*
 * Drives a simulated playback device by a hand-moved clock and checks what its ring buffer
 * reports. The fixture opens the default device and makes one ring with volume control; the tests
 * start it, move time on and compare the play and write cursors. Time stands still between those
 * moves, so positions are compared as exact byte counts, not ranges. The system object also logs
 * played bytes, accepted volumes and created devices, and can stall, refuse volume changes or fail
 * chosen calls. The last tests build their own system for the device list and the performance
 * counter.
 */
#include "platform/alsa/VirtualSoundSystem.h"

#include <gtest/gtest.h>

#include <numeric>

namespace norvaly::platform {
namespace {

// 1000 Hz 16-bit stereo: one frame (4 bytes) per millisecond.
constexpr std::uint32_t kFrame = 4;
// One turn of the ring lasts 400 ms and holds 1600 bytes.
constexpr std::uint32_t kRingFrames = 400;
constexpr std::uint32_t kRing = kRingFrames * kFrame;

WaveFormatEx Stereo16At1k() {
    WaveFormatEx f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 1000;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4000;
    return f;
}

class VirtualDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(System.Create(nullptr, Device), DS_OK);
        ASSERT_EQ(MakeRing(DSBCAPS_CTRLVOLUME, Ring), DS_OK);
    }

    // Returns the result instead of asserting on it, so tests can also ask for rings with other
    // flags.
    HResult MakeRing(std::uint32_t flags, std::unique_ptr<SoundBuffer>& ring) {
        SoundBufferDesc desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = kRing;
        desc.lpwfxFormat = &Format;
        return Device->CreateSoundBuffer(desc, ring);
    }

    // Writes the byte pattern i % 251 over the whole ring.
    void FillPattern() {
        std::span<std::uint8_t> a, b;
        // The lock starts at 0 and covers the ring exactly, so nothing wraps and the first region
        // is all of it.
        ASSERT_EQ(Ring->Lock(0, kRing, &a, &b, 0), DS_OK);
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<std::uint8_t>(i % 251);
        EXPECT_EQ(Ring->Unlock(a, b), DS_OK);
    }

    std::pair<std::uint32_t, std::uint32_t> Cursors() {
        std::uint32_t play = 0, write = 0;
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(Ring->GetCurrentPosition(&play, &write), DS_OK);
        return {play, write};
    }

    WaveFormatEx Format = Stereo16At1k();
    // Order matters here: System is built on Clock, and destruction runs backwards, so the ring
    // goes before its device, the device before the system and the system before the clock.
    DrivenDeviceClock Clock;
    VirtualSoundSystem System{Clock};
    std::unique_ptr<SoundDevice> Device;
    std::unique_ptr<SoundBuffer> Ring;
};

TEST_F(VirtualDevice, PlaysAtItsRateAndRecordsWhatItPassedAcrossTheWrap) {
    FillPattern();
    EXPECT_EQ(Cursors(), std::make_pair(0u, 0u));  // stopped: write cursor on the play cursor
    ASSERT_EQ(Ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Clock.AdvanceMs(100);
    // 100 ms are 100 frames or 400 bytes; the lead of 10 frames adds 40.
    EXPECT_EQ(Cursors(), std::make_pair(400u, 440u));  // 10 ms of write lead
    Clock.AdvanceMs(350);                              // 450 frames in all: one wrap
    EXPECT_EQ(Cursors().first, 50u * kFrame);

    const auto log = System.Buffer(0);
    ASSERT_EQ(log.Played.size(), 450u * kFrame);
    // The log runs on across the wrap: byte 1600 is ring byte 0 again, so the pattern restarts
    // there. 1600 is not a multiple of 251, which makes the restart visible.
    for (std::size_t i = 0; i < log.Played.size(); ++i)
        ASSERT_EQ(log.Played[i], (i % kRing) % 251) << i;
    EXPECT_EQ(log.Plays, 1);
    // The clock was not moved before Play, so this is its starting value, one second.
    EXPECT_EQ(log.FirstPlayNanos, 1'000'000'000);
}

TEST_F(VirtualDevice, StopHoldsTheCursorsAndPlayGoesOnFromThere) {
    ASSERT_EQ(Ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Clock.AdvanceMs(30);
    ASSERT_EQ(Ring->Stop(), DS_OK);
    Clock.AdvanceMs(500);
    // 30 frames were played, 120 bytes, and the 10 frames of lead make 160. The 500 ms after the
    // stop add nothing.
    EXPECT_EQ(Cursors(), std::make_pair(120u, 160u));  // the lead it had fetched stays
    ASSERT_EQ(Ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Clock.AdvanceMs(5);
    EXPECT_EQ(Cursors().first, 140u);
    // The log counts bytes the play cursor has passed, 35 frames of 4, and leaves out the write
    // lead.
    EXPECT_EQ(System.Buffer(0).Played.size(), 140u);
}

TEST_F(VirtualDevice, StallFreezesTheCursorsWhileTheClockRuns) {
    ASSERT_EQ(Ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Clock.AdvanceMs(10);
    System.Stall(true);
    Clock.AdvanceMs(1000);
    EXPECT_EQ(Cursors().first, 40u);
    System.Stall(false);
    Clock.AdvanceMs(10);
    // Play resumes from byte 40 and adds 10 frames. The stalled second is not caught up.
    EXPECT_EQ(Cursors().first, 80u);
}

TEST_F(VirtualDevice, JumpAheadMovesCursorAndCounterTogether) {
    ASSERT_EQ(Ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::int64_t before = 0, after = 0, frequency = 0;
    ASSERT_TRUE(System.QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(System.QueryPerformanceCounter(&before));
    // The jump is given in bytes: 1600 + 400 are 2000 bytes, 500 frames, so 500 ms. The cursor
    // shows only 2000 - 1600 = 400, and the counter alone reveals the full turn.
    System.JumpAhead(kRing + 100 * kFrame);  // more than a whole turn
    ASSERT_TRUE(System.QueryPerformanceCounter(&after));
    EXPECT_EQ((after - before) * 1000 / frequency, 500);  // 500 frames at 1000 Hz
    EXPECT_EQ(Cursors().first, 100u * kFrame);
    EXPECT_EQ(System.Buffer(0).Played.size(), kRing + 100 * kFrame);
}

TEST_F(VirtualDevice, VolumeNeedsTheControlAndCanBeRefused) {
    EXPECT_EQ(Ring->SetVolume(-600), DS_OK);
    // One step below the lowest volume, -10000. The refusal leaves the earlier -600 in force, as
    // the read below shows.
    EXPECT_EQ(Ring->SetVolume(-10001), DSERR_INVALIDPARAM);
    std::int32_t volume = 0;
    EXPECT_EQ(Ring->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -600);
    System.RefuseVolume(true);
    EXPECT_EQ(Ring->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    System.RefuseVolume(false);
    // Only the accepted change is logged; -10001 and the refused -100 leave no entry.
    EXPECT_EQ(System.Buffer(0).Volumes, std::vector<std::int32_t>{-600});

    std::unique_ptr<SoundBuffer> plain;
    ASSERT_EQ(MakeRing(0, plain), DS_OK);
    // Without the control flag even full volume, which would change nothing, is refused.
    EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
}

TEST_F(VirtualDevice, LockGivesTwoRegionsWhenTheRangeWraps) {
    std::span<std::uint8_t> a, b;
    // 20 bytes from offset 1592 leave 8 up to the end of the ring and 12 from its start.
    ASSERT_EQ(Ring->Lock(kRing - 8, 20, &a, &b, 0), DS_OK);
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(b.size(), 12u);
    EXPECT_EQ(Ring->Lock(0, 4, &a, &b, 0), DSERR_INVALIDCALL);  // still locked by this thread
    EXPECT_EQ(Ring->Unlock(a, b), DS_OK);
    EXPECT_EQ(Ring->Unlock(a, b), DSERR_INVALIDCALL);  // nothing locked any more

    // Without a place for the second region the lock still succeeds, but hands out just the 8
    // bytes before the wrap.
    ASSERT_EQ(Ring->Lock(kRing - 8, 20, &a, nullptr, 0), DS_OK);  // first region only
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(Ring->Unlock(a, {}), DS_OK);

    // With this flag the length of 0 is ignored and the regions together cover the whole ring;
    // without it, a length of 0 is refused below.
    ASSERT_EQ(Ring->Lock(123, 0, &a, &b, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(a.size() + b.size(), kRing);
    EXPECT_EQ(Ring->Unlock(a, b), DS_OK);

    EXPECT_EQ(Ring->Lock(0, 0, &a, &b, 0), DSERR_INVALIDPARAM);
    // Valid offsets end at kRing - 1, so the ring size itself is already out of range.
    EXPECT_EQ(Ring->Lock(kRing, 4, &a, &b, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(Ring->Lock(0, kRing + 4, &a, &b, 0), DSERR_INVALIDPARAM);
}

TEST_F(VirtualDevice, ChosenCallsFailAfterTheirSkips) {
    // The last argument lets one call through first. From then on every call fails until
    // ClearFailures.
    System.FailCall(VirtualCall::GetCurrentPosition, DSERR_BUFFERLOST, 1);
    std::uint32_t p = 0, w = 0;
    EXPECT_EQ(Ring->GetCurrentPosition(&p, &w), DS_OK);
    EXPECT_EQ(Ring->GetCurrentPosition(&p, &w), DSERR_BUFFERLOST);
    EXPECT_EQ(Ring->GetCurrentPosition(&p, &w), DSERR_BUFFERLOST);
    System.ClearFailures();
    EXPECT_EQ(Ring->GetCurrentPosition(&p, &w), DS_OK);

    System.FailCall(VirtualCall::Create, DSERR_NODRIVER);
    std::unique_ptr<SoundDevice> other;
    EXPECT_EQ(System.Create(nullptr, other), DSERR_NODRIVER);
    EXPECT_EQ(other, nullptr);
}

TEST_F(VirtualDevice, RingRequestsAreChecked) {
    std::unique_ptr<SoundBuffer> ring;
    SoundBufferDesc desc;
    desc.dwBufferBytes = kRing + 2;  // not whole frames
    desc.lpwfxFormat = &Format;
    EXPECT_EQ(Device->CreateSoundBuffer(desc, ring), DSERR_INVALIDPARAM);
    desc.dwBufferBytes = 0;
    EXPECT_EQ(Device->CreateSoundBuffer(desc, ring), DSERR_INVALIDPARAM);
    WaveFormatEx bad = Format;
    bad.wBitsPerSample = 12;
    bad.nBlockAlign = 3;
    // 300 bytes are 100 whole frames of the 3-byte block, so the size gives no reason for refusal
    // and the format error shows through.
    desc.dwBufferBytes = 300;
    desc.lpwfxFormat = &bad;
    EXPECT_EQ(Device->CreateSoundBuffer(desc, ring), DSERR_BADFORMAT);
    EXPECT_EQ(ring, nullptr);
}

TEST(VirtualSystem, EnumeratesAndCreatesTheDevicesItIsGiven) {
    DrivenDeviceClock clock;
    VirtualSoundSystem system(clock);
    const Guid second = Guid::FromParts(0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
    // The entry without an id is the default device. Enumerate reports it with a null id pointer,
    // hence the false in hasId.
    system.SetDevices({{std::nullopt, "Default", "a"}, {second, "Second", "b"}});
    std::vector<std::string> seen;
    std::vector<bool> hasId;
    EXPECT_EQ(system.Enumerate([&](const Guid* id, const char* description, const char*) {
        seen.emplace_back(description);
        hasId.push_back(id != nullptr);
        return true;
    }),
              DS_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"Default", "Second"}));
    EXPECT_EQ(hasId, (std::vector<bool>{false, true}));

    std::unique_ptr<SoundDevice> device;
    const Guid zero{};
    EXPECT_EQ(system.Create(&zero, device), DS_OK);
    EXPECT_EQ(system.Create(&second, device), DS_OK);
    const Guid unknown = Guid::FromParts(1, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(system.Create(&unknown, device), DSERR_NODRIVER);
    // The log keeps the ids in order of creation, and the refused unknown one is not in it.
    EXPECT_EQ(system.Log().CreatedDevices, (std::vector<Guid>{zero, second}));

    system.SetDevices({{second, "Second", "b"}});  // no default device
    EXPECT_EQ(system.Create(nullptr, device), DSERR_NODRIVER);
}

TEST(VirtualSystem, PerformanceCounterFollowsTheClockUnlessReplaced) {
    DrivenDeviceClock clock;
    VirtualSoundSystem system(clock);
    std::int64_t a = 0, b = 0;
    ASSERT_TRUE(system.QueryPerformanceCounter(&a));
    clock.AdvanceMs(250);
    ASSERT_TRUE(system.QueryPerformanceCounter(&b));
    // 250 ms give 2,500,000 ticks, so one tick is 100 ns.
    EXPECT_EQ(b - a, 2'500'000);

    struct NoCounter final : PerformanceCounterSource {
        bool Frequency(std::int64_t*) override { return false; }
        bool Counter(std::int64_t*) override { return false; }
    } none;
    system.SetPerformanceCounter(&none);
    std::int64_t f = 0;
    EXPECT_FALSE(system.QueryPerformanceFrequency(&f));
    // Null brings back the counter driven by the clock. It also detaches the local source, which
    // is destroyed before the system is.
    system.SetPerformanceCounter(nullptr);
    EXPECT_TRUE(system.QueryPerformanceFrequency(&f));
}

}  // namespace
}  // namespace norvaly::platform
