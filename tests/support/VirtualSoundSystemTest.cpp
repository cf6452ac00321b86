/*
 * Checks the virtual sound system that other tests rely on, mostly through one ring at 1000 Hz
 * where a millisecond equals a frame of 4 bytes. The fixture opens the default device and makes a
 * stopped ring; a test then drives the clock by hand and compares cursors, counter and log with
 * exact numbers. Nothing sleeps, so the results do not depend on the machine's speed. The two
 * tests at the end need no ring and build their own clock and system.
 */
#include "tests/support/VirtualSoundSystem.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/Stereo16Format.h"

namespace norvaly::platform {
namespace {

// 1000 Hz 16-bit stereo: one frame (4 bytes) per millisecond.
constexpr std::uint32_t kFrame = 4;
// 400 ms of sound in 1600 bytes. That is no multiple of 251, so the fill pattern breaks at the
// wrap and a recording that missed the wrap would show.
constexpr std::uint32_t kRingFrames = 400;
constexpr std::uint32_t kRing = kRingFrames * kFrame;

class VirtualDevice : public ::testing::Test {
  protected:
    // The asserts are fatal: if either step fails, gtest skips the test body, which would
    // otherwise use a null Ring.
    void SetUp() override {
        ASSERT_EQ(System.Open(nullptr, Device), SoundError::None);
        ASSERT_EQ(Device->MakeRing(Format, kRing, Ring), SoundError::None);
    }

    // Writes the byte pattern i % 251 over the whole ring.
    void FillPattern() {
        // A lock of the whole ring from offset 0 does not wrap, so the first region holds all of
        // it and only that one is filled.
        std::span<std::uint8_t> a, b;
        ASSERT_EQ(Ring->Lock(0, kRing, &a, &b), SoundError::None);
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<std::uint8_t>(i % 251);
        EXPECT_EQ(Ring->Unlock(a, b), SoundError::None);
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void.
    std::pair<std::uint32_t, std::uint32_t> Cursors() {
        std::uint32_t play = 0, write = 0;
        EXPECT_EQ(Ring->Cursors(&play, &write), SoundError::None);
        return {play, write};
    }

    // Order matters: members are destroyed from the last up, so the ring goes first, then device,
    // system and clock, and the clock outlives all that reads it.
    WaveFormatEx Format = test::Stereo16Format(1000);
    DrivenDeviceClock Clock;
    VirtualSoundSystem System{Clock};
    std::unique_ptr<PlaybackDevice> Device;
    // The type is qualified because the member has the same name.
    std::unique_ptr<platform::Ring> Ring;
};

TEST_F(VirtualDevice, PlaysAtItsRateAndRecordsWhatItPassedAcrossTheWrap) {
    FillPattern();
    EXPECT_EQ(Cursors(), std::make_pair(0u, 0u));  // stopped: write cursor on the play cursor
    ASSERT_EQ(Ring->Play(), SoundError::None);
    Clock.AdvanceMs(100);
    // 100 frames played are 400 bytes; the lead adds 10 frames, 40 bytes.
    EXPECT_EQ(Cursors(), std::make_pair(400u, 440u));  // 10 ms of write lead
    Clock.AdvanceMs(350);                              // 450 frames in all: one wrap
    EXPECT_EQ(Cursors().first, 50u * kFrame);

    const auto log = System.Buffer(0);
    ASSERT_EQ(log.Played.size(), 450u * kFrame);
    // Byte 1600 is ring offset 0 again, so 0 is expected there, not 1600 % 251 = 94.
    for (std::size_t i = 0; i < log.Played.size(); ++i)
        ASSERT_EQ(log.Played[i], (i % kRing) % 251) << i;
    EXPECT_EQ(log.Plays, 1);
    // The clock has not been advanced before Play, so this is its starting value, one second
    // rather than zero.
    EXPECT_EQ(log.FirstPlayNanos, 1'000'000'000);
}

TEST_F(VirtualDevice, StopHoldsTheCursorsAndPlayGoesOnFromThere) {
    ASSERT_EQ(Ring->Play(), SoundError::None);
    Clock.AdvanceMs(30);
    ASSERT_EQ(Ring->Stop(), SoundError::None);
    Clock.AdvanceMs(500);
    EXPECT_EQ(Cursors(), std::make_pair(120u, 160u));  // the lead it had fetched stays
    ASSERT_EQ(Ring->Play(), SoundError::None);
    Clock.AdvanceMs(5);
    // 120 + 5 * 4: the 500 ms spent stopped add nothing to the cursor or the recording.
    EXPECT_EQ(Cursors().first, 140u);
    EXPECT_EQ(System.Buffer(0).Played.size(), 140u);
}

TEST_F(VirtualDevice, StallFreezesTheCursorsWhileTheClockRuns) {
    ASSERT_EQ(Ring->Play(), SoundError::None);
    Clock.AdvanceMs(10);
    System.Stall(true);
    // No cursor is read between the advances and the Stall calls, so switching must itself settle
    // the time before it. Were the stalled second caught up later, the cursor would end at 1020 %
    // 400 = 220 frames, byte 880, not 80.
    Clock.AdvanceMs(1000);
    EXPECT_EQ(Cursors().first, 40u);
    System.Stall(false);
    Clock.AdvanceMs(10);
    EXPECT_EQ(Cursors().first, 80u);
}

TEST_F(VirtualDevice, JumpAheadMovesCursorAndCounterTogether) {
    ASSERT_EQ(Ring->Play(), SoundError::None);
    std::int64_t before = 0, after = 0, frequency = 0;
    ASSERT_TRUE(System.CounterFrequency(&frequency));
    ASSERT_TRUE(System.ReadCounter(&before));
    System.JumpAhead(kRing + 100 * kFrame);  // more than a whole turn
    ASSERT_TRUE(System.ReadCounter(&after));
    EXPECT_EQ((after - before) * 1000 / frequency, 500);  // 500 frames at 1000 Hz
    // 500 frames are one turn and 100 more. The cursor alone cannot show the full turn; the
    // counter and the recorded size do.
    EXPECT_EQ(Cursors().first, 100u * kFrame);
    EXPECT_EQ(System.Buffer(0).Played.size(), kRing + 100 * kFrame);
}

TEST_F(VirtualDevice, VolumeIsCheckedAndCanBeRefused) {
    EXPECT_EQ(Ring->SetVolume(-600), SoundError::None);
    EXPECT_EQ(Ring->SetVolume(-10001), SoundError::InvalidArgument);
    std::int32_t volume = 0;
    EXPECT_EQ(Ring->GetVolume(&volume), SoundError::None);
    EXPECT_EQ(volume, -600);
    System.RefuseVolume(true);
    EXPECT_EQ(Ring->SetVolume(-100), SoundError::NoVolumeControl);
    System.RefuseVolume(false);
    // Neither the out-of-range value nor the refused one is logged.
    EXPECT_EQ(System.Buffer(0).Volumes, std::vector<std::int32_t>{-600});
}

TEST_F(VirtualDevice, LockGivesTwoRegionsWhenTheRangeWraps) {
    std::span<std::uint8_t> a, b;
    // From offset 1592, 8 bytes reach the end and the other 12 start again at 0.
    ASSERT_EQ(Ring->Lock(kRing - 8, 20, &a, &b), SoundError::None);
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(b.size(), 12u);
    EXPECT_EQ(Ring->Lock(0, 4, &a, &b), SoundError::InvalidCall);  // still locked by this thread
    EXPECT_EQ(Ring->Unlock(a, b), SoundError::None);
    EXPECT_EQ(Ring->Unlock(a, b), SoundError::InvalidCall);  // nothing locked any more

    // Without a place for the second region the call still succeeds, but the 12 bytes past the
    // wrap are not handed out.
    ASSERT_EQ(Ring->Lock(kRing - 8, 20, &a, nullptr), SoundError::None);  // first region only
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(Ring->Unlock(a, {}), SoundError::None);

    // Empty range, offset one past the last byte, and a range longer than the ring.
    EXPECT_EQ(Ring->Lock(0, 0, &a, &b), SoundError::InvalidArgument);
    EXPECT_EQ(Ring->Lock(kRing, 4, &a, &b), SoundError::InvalidArgument);
    EXPECT_EQ(Ring->Lock(0, kRing + 4, &a, &b), SoundError::InvalidArgument);
}

TEST_F(VirtualDevice, ChosenCallsFailAfterTheirSkips) {
    // One call passes, then the failure persists until cleared.
    System.FailCall(VirtualCall::Cursors, SoundError::Lost, 1);
    std::uint32_t p = 0, w = 0;
    EXPECT_EQ(Ring->Cursors(&p, &w), SoundError::None);
    EXPECT_EQ(Ring->Cursors(&p, &w), SoundError::Lost);
    EXPECT_EQ(Ring->Cursors(&p, &w), SoundError::Lost);
    System.ClearFailures();
    EXPECT_EQ(Ring->Cursors(&p, &w), SoundError::None);

    System.FailCall(VirtualCall::Open, SoundError::NoDevice);
    std::unique_ptr<PlaybackDevice> other;
    EXPECT_EQ(System.Open(nullptr, other), SoundError::NoDevice);
    EXPECT_EQ(other, nullptr);
}

TEST_F(VirtualDevice, RingRequestsAreChecked) {
    std::unique_ptr<platform::Ring> ring;
    EXPECT_EQ(Device->MakeRing(Format, kRing + 2, ring), SoundError::InvalidArgument);  // not whole frames
    EXPECT_EQ(Device->MakeRing(Format, 0, ring), SoundError::InvalidArgument);
    WaveFormatEx bad = Format;
    bad.wBitsPerSample = 12;
    // 12-bit stereo takes 3 bytes a frame and 300 bytes are 100 whole frames, so the size gives no
    // ground for refusal and the answer is BadFormat, not InvalidArgument.
    bad.nBlockAlign = 3;
    EXPECT_EQ(Device->MakeRing(bad, 300, ring), SoundError::BadFormat);
    EXPECT_EQ(ring, nullptr);
}

TEST(VirtualSystem, EnumeratesAndCreatesTheDevicesItIsGiven) {
    DrivenDeviceClock clock;
    VirtualSoundSystem system(clock);
    const Guid second = Guid::FromParts(0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
    system.SetDevices({{std::nullopt, "Default", "a"}, {second, "Second", "b"}});
    std::vector<std::string> seen;
    std::vector<bool> hasId;
    EXPECT_EQ(system.Enumerate([&](const Guid* id, const char* description, const char*) {
        seen.emplace_back(description);
        hasId.push_back(id != nullptr);
        return true;
    }),
              SoundError::None);
    EXPECT_EQ(seen, (std::vector<std::string>{"Default", "Second"}));
    EXPECT_EQ(hasId, (std::vector<bool>{false, true}));

    std::unique_ptr<PlaybackDevice> device;
    const Guid zero{};
    // An all-zero id opens the default entry, though that entry has no id.
    EXPECT_EQ(system.Open(&zero, device), SoundError::None);
    EXPECT_EQ(system.Open(&second, device), SoundError::None);
    const Guid unknown = Guid::FromParts(1, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(system.Open(&unknown, device), SoundError::NoDevice);
    // The unknown id was refused and leaves no entry.
    EXPECT_EQ(system.Log().CreatedDevices, (std::vector<Guid>{zero, second}));

    system.SetDevices({{second, "Second", "b"}});  // no default device
    EXPECT_EQ(system.Open(nullptr, device), SoundError::NoDevice);
}

TEST(VirtualSystem, CounterFollowsTheClockUnlessReplaced) {
    DrivenDeviceClock clock;
    VirtualSoundSystem system(clock);
    std::int64_t a = 0, b = 0;
    ASSERT_TRUE(system.ReadCounter(&a));
    clock.AdvanceMs(250);
    ASSERT_TRUE(system.ReadCounter(&b));
    // 250 ms give 2,500,000 ticks, so the counter runs at 10 million a second.
    EXPECT_EQ(b - a, 2'500'000);

    struct NoCounter final : PerformanceCounterSource {
        bool Frequency(std::int64_t*) override { return false; }
        bool Counter(std::int64_t*) override { return false; }
    } none;
    system.SetPerformanceCounter(&none);
    std::int64_t f = 0;
    EXPECT_FALSE(system.CounterFrequency(&f));
    // The source is not owned, and none is destroyed before system, so it is taken out again here.
    system.SetPerformanceCounter(nullptr);
    EXPECT_TRUE(system.CounterFrequency(&f));
}

}  // namespace
}  // namespace norvaly::platform
