/*
 * Runs the DSoundWrapper functions against a virtual sound system and a clock that the tests move
 * by hand, so that cursors, free space and underruns can be checked as exact byte counts. A
 * typical test opens the device and ring, writes data, starts the ring, advances the clock, then
 * queries and compares the wrapper's fields or the bytes the virtual ring played. A query is also
 * a step of the wrapper: it records cursor and counter positions and may move the write offset, so
 * the order of queries matters. Device enumeration is tested on its own, without the fixture.
 */
#include "audio/output/DSoundWrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Exception.h"
#include "tests/support/Stereo16Format.h"
#include "tests/support/VirtualSoundSystem.h"

namespace norvaly {
namespace {

using namespace platform;

// 1000 Hz 16-bit stereo: 4 bytes a millisecond; a ring of 400 ms; the device's write lead is 10 ms.
constexpr std::uint32_t kRing = 1600;
// The stretch from the play cursor to this far ahead is already committed to the device. After an
// underrun, writing resumes at the write cursor, which leaves kRing - kLead = 1560 bytes free.
constexpr std::uint32_t kLead = 40;

class Wrapper : public ::testing::Test {
  protected:
    void SetUp() override { ResetWrapper(W); }
    void TearDown() override { CloseWrapper(W); }

    void Open() {
        ASSERT_EQ(OpenDevice(W, System, &Zero), SoundError::None);
        ASSERT_EQ(CreateBuffer(W, Format, kRing), SoundError::None);
    }
    // Open, fill the whole ring with Data and start it.
    void OpenFullAndStart() {
        Open();
        ASSERT_EQ(CopyToBuffer(W, Data.data(), kRing), SoundError::None);
        ASSERT_EQ(StartBuffer(W), SoundError::None);
    }
    // Queries also for their side effects: several tests drop the result and call this after
    // advancing the clock, before they look at Played or the underrun count. The odd start value
    // makes an output that was never written stand out.
    std::uint32_t Free() {
        std::uint32_t free = 12345;
        EXPECT_EQ(QueryFreeSpace(W, free), SoundError::None);
        return free;
    }
    // The step of 13 is odd, so values repeat only after 256 bytes. Data that lands at a wrong
    // offset therefore fails the comparison unless it is off by a multiple of 256.
    static std::vector<std::uint8_t> Bytes(std::size_t n, int seed) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<std::uint8_t>(i * 13 + seed);
        return v;
    }

    // Counts reads of the counter, so that a test can see it is left alone.
    struct CountingCounter final : PerformanceCounterSource {
        // Reports microseconds, to match the frequency of 1,000,000. Only Counter calls are
        // counted, not Frequency calls.
        explicit CountingCounter(DeviceClock& clock) : Clock(clock) {}
        bool Frequency(std::int64_t* f) override { return *f = 1'000'000, true; }
        bool Counter(std::int64_t* c) override { return ++Reads, *c = Clock.NowNanos() / 1000, true; }
        DeviceClock& Clock;
        int Reads = 0;
    };

    // Declaration order matters: System is built on Clock, so Clock must come first and is
    // destroyed last.
    DrivenDeviceClock Clock;
    VirtualSoundSystem System{Clock};
    WaveFormatEx Format = test::Stereo16Format(1000);
    DSoundWrapper W;
    const Guid Zero{};
    std::vector<std::uint8_t> Data = Bytes(kRing, 1);
};

TEST_F(Wrapper, CreateBufferSetsUpAZeroFilledStoppedRing) {
    Open();
    EXPECT_EQ(W.BufferBytes, kRing);
    EXPECT_EQ(W.BlockAlign, 4u);
    EXPECT_EQ(W.WriteOffset, 0u);
    EXPECT_FALSE(W.Started);
    // 400 ms at 10,000,000 ticks a second gives 4,000,000 ticks for one turn of the ring.
    EXPECT_EQ(W.TicksPerBuffer, 10'000'000LL * 400 / 1000);  // the virtual counter runs at 10 MHz

    const auto ring = System.Buffer(0);
    EXPECT_EQ(ring.Format.SampleRate, 1000u);
    EXPECT_EQ(ring.Bytes, kRing);

    ASSERT_EQ(StartBuffer(W), SoundError::None);  // nothing written: the device plays the zero fill
    Clock.AdvanceMs(100);
    Free();
    EXPECT_EQ(System.Buffer(0).Played, std::vector<std::uint8_t>(400, 0));
}

// Writing 1600 bytes brings the write offset back to 0, where the play cursor also stands. Equal
// positions must here mean a full ring, not an empty one.
TEST_F(Wrapper, AFullRingJustStartedHasNoRoom) {
    OpenFullAndStart();
    EXPECT_TRUE(W.Started);
    EXPECT_EQ(W.WriteOffset, 0u);
    EXPECT_EQ(Free(), 0u);
    EXPECT_EQ(W.UnderrunCount, 0u);
    ASSERT_EQ(FillSilence(W, 0x80), SoundError::None);  // a full ring: nothing changes
    EXPECT_EQ(W.WriteOffset, 0u);
    Clock.AdvanceMs(400);
    Free();
    EXPECT_EQ(System.Buffer(0).Played, Data);
}

// After 100 ms 400 bytes are played and free. The silence fills exactly those and moves the write
// offset to 400, so 50 ms later only the newly played 200 bytes are free.
TEST_F(Wrapper, RoomIsWhatHasBeenPlayed) {
    OpenFullAndStart();
    Clock.AdvanceMs(100);
    EXPECT_EQ(Free(), 400u);
    ASSERT_EQ(FillSilence(W, 0x55), SoundError::None);
    EXPECT_EQ(W.WriteOffset, 400u);
    Clock.AdvanceMs(50);
    EXPECT_EQ(Free(), 200u);
    EXPECT_EQ(W.UnderrunCount, 0u);
}

TEST_F(Wrapper, CopiesThatWrapLandInBothRegions) {
    Open();
    ASSERT_EQ(CopyToBuffer(W, Data.data(), 1500), SoundError::None);
    ASSERT_EQ(StartBuffer(W), SoundError::None);
    Clock.AdvanceMs(300);  // play cursor at 1200
    // 300 bytes (1200..1500) are still unplayed, so 1600 - 300 = 1300 are free.
    EXPECT_EQ(Free(), 1300u);
    const auto more = Bytes(300, 77);
    ASSERT_EQ(CopyToBuffer(W, more.data(), 300), SoundError::None);  // 1500..1600 and 0..200
    EXPECT_EQ(W.WriteOffset, 200u);
    Clock.AdvanceMs(400);
    Free();
    const auto played = System.Buffer(0).Played;
    // 700 ms at 4 bytes each. The last 1000 bytes are the old ring content at 200..1200, played a
    // second time because nothing has overwritten it.
    ASSERT_EQ(played.size(), 2800u);
    EXPECT_TRUE(std::equal(Data.begin(), Data.begin() + 1500, played.begin()));
    EXPECT_TRUE(std::equal(more.begin(), more.end(), played.begin() + 1500));
    EXPECT_TRUE(std::equal(Data.begin() + 200, Data.begin() + 1200, played.begin() + 1800));
}

// Less than one turn has passed, so the cursors alone must show this underrun: write offset 0 lies
// in the committed stretch from 1580 round to 20. The offset is moved to the write cursor at 20,
// which leaves 1560 bytes up to the play cursor.
TEST_F(Wrapper, WriteOffsetInsideTheCommittedBytesIsAnUnderrun) {
    OpenFullAndStart();
    Clock.AdvanceMs(395);  // play 1580, write 20: the device has fetched past the data written
    EXPECT_EQ(Free(), kRing - kLead);
    EXPECT_EQ(W.UnderrunCount, 1u);
    EXPECT_EQ(W.WriteOffset, 20u);
}

// 450 ms is 1800 bytes, but the play cursor stands at 200 as if only 200 had been played. The
// counter's 1800 less the 200 seen is one whole ring, hence the underrun, and writing resumes at
// the write cursor, 240.
TEST_F(Wrapper, MoreThanOneTurnBetweenQueriesIsAnUnderrunThroughTheCounter) {
    OpenFullAndStart();
    Clock.AdvanceMs(450);  // the cursors show 50 ms of movement; the counter 450 ms
    EXPECT_EQ(Free(), kRing - kLead);
    EXPECT_EQ(W.UnderrunCount, 1u);
    EXPECT_EQ(W.WriteOffset, 200u + kLead);
}

TEST_F(Wrapper, JumpOfMoreThanARingIsCaughtToo) {
    OpenFullAndStart();
    Clock.AdvanceMs(100);
    EXPECT_EQ(Free(), 400u);
    // Only 1200 written bytes are left at this point, so a jump of 1800 passes all of them. It
    // ends 200 bytes beyond the last position, which alone would look like a small move.
    System.JumpAhead(kRing + 200);
    Free();
    EXPECT_EQ(W.UnderrunCount, 1u);
}

// A writer held up for more than a turn has lost its data, wherever the play cursor then stands:
// also when it has wrapped past the write offset.
TEST_F(Wrapper, MoreThanATurnIsAnUnderrunWhetherOrNotTheCursorWrapped) {
    for (const std::uint32_t refilledAtMs : {100u, 300u}) {
        CloseWrapper(W);
        ResetWrapper(W);
        OpenFullAndStart();
        Clock.AdvanceMs(refilledAtMs);
        ASSERT_EQ(FillSilence(W, 0), SoundError::None);  // full again, write offset at the cursor
        ASSERT_EQ(W.UnderrunCount, 0u);
        // Both cases move 2000 bytes, of which the cursors show 400. From 400 the play cursor ends
        // at 800, above the write offset; from 1200 it ends at 0, below it.
        Clock.AdvanceMs(500);  // 1.25 turns: from 300 ms on the cursor wraps past the write offset
        EXPECT_EQ(Free(), kRing - kLead) << refilledAtMs;
        EXPECT_EQ(W.UnderrunCount, 1u) << refilledAtMs;
    }
}

TEST_F(Wrapper, WithoutACounterWholeTurnsGoUnseen) {
    CountingCounter counter(Clock);
    struct None final : PerformanceCounterSource {
        bool Frequency(std::int64_t*) override { return false; }
        bool Counter(std::int64_t*) override { return false; }
    } none;
    // Has to be set before the ring is made, because TicksPerBuffer is worked out there. A refused
    // frequency leaves it at 0, which turns the whole-turn check off: 1800 bytes played then look
    // like 200.
    System.SetPerformanceCounter(&none);
    OpenFullAndStart();
    EXPECT_EQ(W.TicksPerBuffer, 0);
    Clock.AdvanceMs(450);
    EXPECT_EQ(Free(), 200u);
    EXPECT_EQ(W.UnderrunCount, 0u);
}

// The cursors stand as in the underrun test, play at 1580 and write at 20. The offset still moves
// out of the committed stretch, so that writing can go on after a resume, but a stopped ring
// counts no underrun.
TEST_F(Wrapper, AfterStopNoUnderrunIsCountedNorCounterReadButWriteOffsetMoves) {
    CountingCounter counter(Clock);
    System.SetPerformanceCounter(&counter);
    OpenFullAndStart();
    Clock.AdvanceMs(395);
    ASSERT_EQ(StopBuffer(W), SoundError::None);
    EXPECT_FALSE(W.Started);
    const int reads = counter.Reads;
    EXPECT_EQ(Free(), kRing - kLead);
    EXPECT_EQ(W.UnderrunCount, 0u);
    EXPECT_EQ(W.WriteOffset, 20u);
    EXPECT_EQ(counter.Reads, reads);

    ASSERT_EQ(ResumeBuffer(W), SoundError::None);
    EXPECT_TRUE(W.Started);
    Clock.AdvanceMs(10);
    Free();
    // 1580 bytes before the stop and 40 in the 10 ms after the resume.
    EXPECT_EQ(System.Buffer(0).Played.size(), 1620u);  // went on from where it stopped
}

// The counter alone decides whole turns: Expected (elapsed x ring / ticks per ring, low 32 bits taken as
// signed) less the bytes the cursors moved, in whole rings rounded toward zero.
TEST_F(Wrapper, WholeTurnsFollowTheLow32BitsOfTheExpectedBytes) {
    struct ManualCounter final : PerformanceCounterSource {
        bool Frequency(std::int64_t* f) override { return *f = 1000, true; }  // 1 tick a millisecond
        bool Counter(std::int64_t* c) override { return *c = Now, true; }
        std::int64_t Now = 0;
    } counter;
    System.SetPerformanceCounter(&counter);
    struct Case {
        std::int64_t Ticks;  // counter movement while the cursors move 100 ms (400 bytes)
        // Traced: 499 ticks give 1996 expected bytes, less 400 is 1596, under one ring. 700 ticks
        // give 2800, less 400 is 2400, one ring. The third case leaves 400 - 400 = 0, and the
        // fourth a negative difference, which counts as no turn.
        std::uint32_t Underruns;
    };
    // Expected = 4 x ticks bytes.
    for (const Case c : {Case{100 + 399, 0},                                // 0.9975 rings more: no turn
                         Case{100 + 600, 1},                                // 1.5 rings more: one turn
                         Case{((std::int64_t{1} << 32) + 400) / 4, 0},      // low 32 bits: 400
                         Case{((std::int64_t{1} << 31) + 3200) / 4, 0}}) {  // low 32 bits negative
        CloseWrapper(W);
        ResetWrapper(W);
        // Goes back to 0 before the ring starts, so that c.Ticks is the whole movement the query
        // sees.
        counter.Now = 0;
        OpenFullAndStart();
        ASSERT_EQ(W.TicksPerBuffer, 400);
        Clock.AdvanceMs(100);
        counter.Now = c.Ticks;
        Free();
        EXPECT_EQ(W.UnderrunCount, c.Underruns) << c.Ticks;
        EXPECT_EQ(W.LastCounter, c.Ticks);
        // The query records its positions whether or not it found a turn, so the next one measures
        // from here.
        EXPECT_EQ(W.LastPlayCursor, 400u);
    }
}

TEST_F(Wrapper, RoutinesWithoutARing) {
    // Stopping without a ring is a success, since nothing is playing, while resuming needs a ring
    // and fails.
    EXPECT_EQ(StopBuffer(W), SoundError::None);
    EXPECT_EQ(ResumeBuffer(W), SoundError::InvalidCall);
    EXPECT_EQ(SetBufferVolume(W, -500), SoundError::None);  // kept for the ring made next
    Open();
    EXPECT_EQ(System.Buffer(0).Volumes, std::vector<std::int32_t>{-500});
    CloseWrapper(W);
    EXPECT_EQ(W.SoundBuffer, nullptr);
    EXPECT_EQ(W.SoundDevice, nullptr);
    EXPECT_TRUE(System.Buffer(0).Released);
    EXPECT_EQ(SetBufferVolume(W, -300), SoundError::None);  // the released ring is not touched
    EXPECT_EQ(System.Buffer(0).Volumes, std::vector<std::int32_t>{-500});
    // The volume survives the reset: -300, set while no ring existed, is applied to the second
    // ring.
    ResetWrapper(W);
    Open();
    EXPECT_EQ(System.Buffer(1).Volumes, std::vector<std::int32_t>{-300});
}

TEST_F(Wrapper, VolumeGoesToTheRingAndAMissingControlRaises) {
    Open();
    EXPECT_EQ(SetBufferVolume(W, -1500), SoundError::None);
    EXPECT_EQ(System.Buffer(0).Volumes, std::vector<std::int32_t>{-1500});
    System.RefuseVolume(true);
    try {
        SetBufferVolume(W, -100);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Control not available");
    }
    System.RefuseVolume(false);
    System.FailCall(VirtualCall::SetVolume, SoundError::Failed);
    EXPECT_EQ(SetBufferVolume(W, -100), SoundError::Failed);  // other failures are only returned
}

TEST_F(Wrapper, FailuresReturnTheDeviceCode) {
    struct Case {
        VirtualCall Call;
        SoundError Code;
        bool RingKept;
    };
    // When making the ring fails there is nothing to keep. The lock comes after the ring exists,
    // so its failure leaves SoundBuffer set, and CloseWrapper has to release it.
    for (const Case& c : {Case{VirtualCall::MakeRing, SoundError::OutOfMemory, false},
                          Case{VirtualCall::Lock, SoundError::Lost, true}}) {
        ResetWrapper(W);
        System.ClearFailures();
        ASSERT_EQ(OpenDevice(W, System, &Zero), SoundError::None);
        System.FailCall(c.Call, c.Code);
        EXPECT_EQ(CreateBuffer(W, Format, kRing), c.Code);
        EXPECT_EQ(W.SoundBuffer != nullptr, c.RingKept);
        CloseWrapper(W);
    }
    System.ClearFailures();

    ResetWrapper(W);
    Open();
    System.FailCall(VirtualCall::Play, SoundError::Lost);
    EXPECT_EQ(StartBuffer(W), SoundError::Lost);
    EXPECT_FALSE(W.Started);
    System.ClearFailures();
    ASSERT_EQ(StartBuffer(W), SoundError::None);
    // This failure stays in force until cleared, so it also reaches FillSilence below, which needs
    // the cursors to find its room.
    System.FailCall(VirtualCall::Cursors, SoundError::Lost);
    Clock.AdvanceMs(395);
    std::uint32_t free = 77;
    EXPECT_EQ(QueryFreeSpace(W, free), SoundError::Lost);
    // A failed query leaves the caller's variable and the underrun count as they were.
    EXPECT_EQ(free, 77u);
    EXPECT_EQ(W.UnderrunCount, 0u);
    EXPECT_EQ(FillSilence(W, 0), SoundError::Lost);
    System.FailCall(VirtualCall::Lock, SoundError::Lost);
    EXPECT_EQ(CopyToBuffer(W, Data.data(), 4), SoundError::Lost);
    // Failed writes do not move the offset, so a later write starts at the same place.
    EXPECT_EQ(W.WriteOffset, 0u);

    ResetWrapper(W);
    const Guid unknown = Guid::FromParts(9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(OpenDevice(W, System, &unknown), SoundError::NoDevice);
}

// Of the 20 devices offered the first 16 are kept in order, so the last entry is device 15. An
// entry without an id gets a null one, and a 200-character description is cut to 127 characters
// and a terminator.
TEST(EnumerateDevices, KeepsSixteenDevicesWithShortDescriptionsAndZeroIds) {
    DrivenDeviceClock clock;
    VirtualSoundSystem system(clock);
    std::vector<VirtualDeviceEntry> devices;
    devices.push_back({std::nullopt, std::string(200, 'x'), "m"});
    for (int i = 1; i < 20; ++i)
        devices.push_back(
            {Guid::FromParts(static_cast<std::uint32_t>(i), 0, 0, {}), "Device " + std::to_string(i), "m"});
    system.SetDevices(devices);

    DeviceList list;
    // Filled with a visible character, so that the terminator at index 127 must have been written
    // and cannot be left over from initialisation.
    list.Entries[0].Description.fill('?');
    EXPECT_EQ(EnumerateDevices(system, list), SoundError::None);
    EXPECT_EQ(list.Count, 16);
    EXPECT_TRUE(list.Entries[0].DeviceGuid.IsNull());
    EXPECT_EQ(std::string(list.Entries[0].Description.data()), std::string(127, 'x'));
    EXPECT_EQ(list.Entries[0].Description[127], '\0');
    EXPECT_EQ(list.Entries[15].DeviceGuid, Guid::FromParts(15, 0, 0, {}));
    EXPECT_STREQ(list.Entries[15].Description.data(), "Device 15");

    system.FailCall(VirtualCall::Enumerate, SoundError::NoDevice);
    EXPECT_EQ(EnumerateDevices(system, list), SoundError::NoDevice);
    // A failed enumeration resets the count, so the 16 entries of the earlier call are not taken
    // for current ones.
    EXPECT_EQ(list.Count, 0);
}

}  // namespace
}  // namespace norvaly
