// The feeder's pacing against a simulated PCM whose clock runs at its own speed: minutes of device time
// pass in milliseconds, and the PCM counts every underrun as ALSA would (its position reaching the
// last frame written while it runs).
#include "platform/alsa/PcmFeeder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <vector>

#include "tests/support/DrivenDeviceClock.h"

namespace norvaly::platform {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

class SimulatedPcm final : public PcmPort {
  public:
    enum class Kind {
        Card,         // reports its delay in every state
        SoundServer,  // no delay before the start (as the pulse plugin)
        SlowSink,     // a sound server whose sink adds 150 ms of latency to the delay
        NoPacing,     // takes everything at once and reports no delay (null, file)
    };

    SimulatedPcm(DrivenDeviceClock& clock, std::uint32_t rate, std::int64_t driftPpm,
                 std::int64_t bufferFrames, Kind kind)
        : clock_(clock), rate_(rate), driftPpm_(driftPpm), buffer_(bufferFrames), kind_(kind) {}

    int Prepare() override {
        state_ = State::Prepared;
        written_ = played_ = 0;
        return 0;
    }
    int Start() override {
        if (state_ != State::Prepared)
            return -EBADFD;
        state_ = State::Running;
        startNanos_ = clock_.NowNanos();
        writtenAtStarts_.push_back(written_);
        return 0;
    }
    int Drop() override {
        state_ = State::Setup;
        return 0;
    }
    bool Prepared() override { return state_ == State::Prepared; }
    std::int64_t BufferFrames() override { return buffer_; }
    std::int64_t Avail() override {
        if (!Update())
            return -EPIPE;
        if (state_ == State::Setup)
            return -EBADFD;
        return kind_ == Kind::NoPacing ? buffer_ : buffer_ - (written_ - played_);
    }
    int Delay(std::int64_t* frames) override {
        *frames = 0;
        if (!Update())
            return -EPIPE;
        if ((kind_ == Kind::SoundServer || kind_ == Kind::SlowSink) && state_ != State::Running)
            return -EIO;
        if (kind_ != Kind::NoPacing)
            *frames = written_ - played_ + SinkLatency();
        return 0;
    }
    std::int64_t Write(const void*, std::uint32_t frames) override {
        if (!Update())
            return -EPIPE;
        if (state_ == State::Setup)
            return -EBADFD;
        const std::int64_t room = kind_ == Kind::NoPacing ? buffer_ : buffer_ - (written_ - played_);
        const std::int64_t n = std::min<std::int64_t>(frames, room);
        if (n <= 0)
            return -EAGAIN;
        writes_.push_back(n);
        written_ += n;
        totalWritten_ += n;
        if (state_ == State::Prepared && kind_ != Kind::NoPacing && written_ >= buffer_) {
            // The start threshold ALSA is given: a full buffer.
            state_ = State::Running;
            startNanos_ = clock_.NowNanos();
            writtenAtStarts_.push_back(written_);
        }
        return n;
    }
    int Recover(int err) override { return err == -EPIPE ? Prepare() : err; }

    // Frames the device has played since the last start, by its own clock.
    std::int64_t PlayedSinceStart() {
        Update();
        return played_;
    }
    std::int64_t Queued() {
        Update();
        return written_ - played_;
    }
    std::int64_t TotalWritten() const { return totalWritten_; }
    std::int64_t SinkLatency() const { return kind_ == Kind::SlowSink ? rate_ * 15 / 100 : 0; }
    int Underruns() const { return underruns_; }
    const std::vector<std::int64_t>& WrittenAtStarts() const { return writtenAtStarts_; }
    const std::vector<std::int64_t>& Writes() const { return writes_; }  // frames taken, per write

  private:
    enum class State { Setup, Prepared, Running, Underrun };

    // Moves the device to now; false in the underrun state.
    bool Update() {
        if (state_ == State::Underrun)
            return false;
        if (state_ != State::Running)
            return true;
        if (kind_ == Kind::NoPacing) {
            played_ = written_;
            return true;
        }
        const auto elapsed = static_cast<__int128>(clock_.NowNanos() - startNanos_);
        const auto played = static_cast<std::int64_t>(elapsed * rate_ * (1'000'000 + driftPpm_) / 1'000'000 /
                                                      kNanosPerSecond);
        if (played >= written_) {
            played_ = written_;
            state_ = State::Underrun;
            ++underruns_;
            return false;
        }
        played_ = played;
        return true;
    }

    DrivenDeviceClock& clock_;
    const std::uint32_t rate_;
    const std::int64_t driftPpm_;
    const std::int64_t buffer_;
    const Kind kind_;
    State state_ = State::Setup;
    std::int64_t startNanos_ = 0;
    std::int64_t written_ = 0;  // since the last prepare
    std::int64_t played_ = 0;
    std::int64_t totalWritten_ = 0;
    int underruns_ = 0;
    std::vector<std::int64_t> writtenAtStarts_;
    std::vector<std::int64_t> writes_;
};

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kPeriod = kRate / 100;  // the ring's 10 ms writes
constexpr std::uint32_t kLead = 5 * kPeriod;
constexpr std::int64_t kBuffer = kRate / 10;  // 100 ms of buffer
// What a ring of the alarm's output (65536 frames) is fed with, and the buffer ALSA is asked for.
const std::uint32_t kRingLead = FeedSizesFor(kRate, 65536).Lead;
constexpr std::int64_t kRingBuffer = std::int64_t{kRate} * kPcmBufferMicros / 1'000'000;

struct SimulatedRun {
    DrivenDeviceClock Clock;
    SimulatedPcm Pcm;
    PcmFeeder Feeder;
    std::vector<std::uint8_t> Staging;
    std::mt19937 Random{20260101};
    std::int64_t LastNanos = Clock.NowNanos();

    SimulatedRun(std::int64_t driftPpm, SimulatedPcm::Kind kind, std::int64_t buffer = kBuffer,
                 std::uint32_t lead = kLead, std::uint32_t periodsPerWrite = 1)
        : Pcm(Clock, kRate, driftPpm, buffer, kind),
          Feeder(Pcm, Clock, kRate, 4, kPeriod, lead),
          Staging(std::size_t{periodsPerWrite} * kPeriod * 4) {}

    // One pass, then the sleep it asks for plus up to 3 ms of lateness in waking, and lateNanos more.
    void Pass(std::int64_t lateNanos = 0) {
        const auto step = Feeder.Pass([](std::int64_t, std::span<std::uint8_t>) { return true; }, Staging);
        ASSERT_EQ(step.What, PcmFeeder::Outcome::Sleep);
        ASSERT_GE(step.SleepNanos, 1'000'000);
        ASSERT_LE(step.SleepNanos, 20'000'000);
        Clock.Advance(step.SleepNanos + lateNanos +
                      std::uniform_int_distribution<std::int64_t>(0, 3'000'000)(Random));
    }
    std::int64_t Seconds() { return (Clock.NowNanos() - LastNanos) / kNanosPerSecond; }
};

struct DriftCase {
    const char* Name;
    std::int64_t DriftPpm;
    SimulatedPcm::Kind Kind;
    std::int64_t Buffer = kBuffer;
    std::uint32_t Lead = kLead;
};

class FeederDrift : public ::testing::TestWithParam<DriftCase> {};

// Five minutes of device time with one forced underrun (the feeder held up beyond its lead) half way.
TEST_P(FeederDrift, FollowsTheDevicesClockWithoutUnderrunsAndRecoversFromAForcedOne) {
    const std::int64_t buffer = GetParam().Buffer;
    const std::int64_t lead = GetParam().Lead;
    SimulatedRun run(GetParam().DriftPpm, GetParam().Kind, buffer, GetParam().Lead);
    ASSERT_TRUE(run.Feeder.Begin(0));
    std::int64_t minQueued = buffer, maxQueued = 0;
    bool forced = false;
    while (run.Seconds() < 300) {
        run.Pass();
        if (HasFatalFailure())
            return;
        if (!forced && run.Seconds() >= 150) {
            // Held up longer than the lead (300 ms at least): the PCM runs dry.
            run.Clock.Advance(
                std::max<std::int64_t>(300'000'000, (lead + kPeriod) * kNanosPerSecond / kRate));
            forced = true;
            run.Pass();  // sees the underrun, refills the lead and starts again
            if (HasFatalFailure())
                return;
            continue;
        }
        const std::int64_t queued = run.Pcm.Queued();
        minQueued = std::min(minQueued, queued);
        maxQueued = std::max(maxQueued, queued);
        // The play cursor is what the device had played at the last pass (one sleep ago at most), less
        // the latency it reports beyond its buffer.
        const std::int64_t played = run.Pcm.TotalWritten() - queued;
        ASSERT_LE(run.Feeder.PlayFrames(run.Clock.NowNanos()), played);
        ASSERT_GE(run.Feeder.PlayFrames(run.Clock.NowNanos()), played - run.Pcm.SinkLatency() - 3 * kPeriod);
    }
    EXPECT_EQ(run.Pcm.Underruns(), 1);  // only the forced one
    EXPECT_EQ(run.Feeder.Underruns(), 1u);
    EXPECT_TRUE(run.Feeder.Paced());
    EXPECT_GT(minQueued, 0);
    EXPECT_LE(maxQueued, std::min(buffer, lead + kPeriod));
    // Every start, the first and the one after the underrun, came with the lead queued (or the PCM
    // full, when it holds less than the lead).
    ASSERT_EQ(run.Pcm.WrittenAtStarts().size(), 2u);
    for (const std::int64_t written : run.Pcm.WrittenAtStarts())
        EXPECT_GE(written, std::min(buffer - kPeriod, lead));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FeederDrift,
    ::testing::Values(
        DriftCase{"slow1pc", -10'000, SimulatedPcm::Kind::Card},
        DriftCase{"fast002pc", 200, SimulatedPcm::Kind::Card},
        DriftCase{"fast01pc", 1'000, SimulatedPcm::Kind::Card},
        DriftCase{"fast1pc", 10'000, SimulatedPcm::Kind::Card},
        DriftCase{"serverSlow1pc", -10'000, SimulatedPcm::Kind::SoundServer},
        DriftCase{"serverFast01pc", 1'000, SimulatedPcm::Kind::SoundServer},
        DriftCase{"serverFast1pc", 10'000, SimulatedPcm::Kind::SoundServer},
        DriftCase{"slowSinkFast01pc", 1'000, SimulatedPcm::Kind::SlowSink},
        DriftCase{"slowSinkSlow1pc", -10'000, SimulatedPcm::Kind::SlowSink},
        // 30 ms of buffer: full before the lead, and started by its own threshold.
        DriftCase{"smallBufferFast01pc", 1'000, SimulatedPcm::Kind::Card, 3 * kPeriod},
        // What a ring is fed with: the stall is still longer than the lead.
        DriftCase{"ringLeadSlow1pc", -10'000, SimulatedPcm::Kind::Card, kRingBuffer, kRingLead},
        DriftCase{"ringLeadServerFast1pc", 10'000, SimulatedPcm::Kind::SoundServer, kRingBuffer, kRingLead},
        DriftCase{"ringLeadSlowSinkFast01pc", 1'000, SimulatedPcm::Kind::SlowSink, kRingBuffer, kRingLead}),
    [](const auto& info) { return std::string(info.param.Name); });

struct LateWakeCase {
    const char* Name;
    SimulatedPcm::Kind Kind;
    std::int64_t Buffer;
    std::uint32_t Lead;
    std::int64_t LateMs;
    int Underruns;
};

class FeederLateWake : public ::testing::TestWithParam<LateWakeCase> {};

// A busy machine: the feeder's thread wakes far too late, five times, a second apart.
TEST_P(FeederLateWake, RidesOutWhatTheLeadCovers) {
    const LateWakeCase& c = GetParam();
    SimulatedRun run(1'000, c.Kind, c.Buffer, c.Lead);
    ASSERT_TRUE(run.Feeder.Begin(0));
    auto passFor = [&run](std::int64_t seconds) {
        for (const std::int64_t end = run.Seconds() + seconds; run.Seconds() < end;)
            run.Pass();
    };
    for (int late = 0; late < 5; ++late) {
        passFor(1);
        run.Pass(c.LateMs * 1'000'000);
    }
    passFor(2);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(run.Pcm.Underruns(), c.Underruns);
    EXPECT_EQ(run.Feeder.Underruns(), static_cast<std::uint32_t>(c.Underruns));
}

INSTANTIATE_TEST_SUITE_P(
    Leads, FeederLateWake,
    ::testing::Values(
        // Five writes of lead underrun at every late wake.
        LateWakeCase{"fiveWritesCard200ms", SimulatedPcm::Kind::Card, kBuffer, kLead, 200, 5},
        LateWakeCase{"fiveWritesServer200ms", SimulatedPcm::Kind::SoundServer, kBuffer, kLead, 200, 5},
        LateWakeCase{"fiveWritesCard70ms", SimulatedPcm::Kind::Card, kBuffer, kLead, 70, 5},
        LateWakeCase{"ringLeadCard200ms", SimulatedPcm::Kind::Card, kRingBuffer, kRingLead, 200, 0},
        LateWakeCase{"ringLeadServer200ms", SimulatedPcm::Kind::SoundServer, kRingBuffer, kRingLead, 200, 0},
        LateWakeCase{"ringLeadSlowSink200ms", SimulatedPcm::Kind::SlowSink, kRingBuffer, kRingLead, 200, 0},
        LateWakeCase{"ringLeadCard230ms", SimulatedPcm::Kind::Card, kRingBuffer, kRingLead, 230, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Feeder, RingSizesKeepTheLeadWithinTheBufferAndClearOfTheRing) {
    for (const std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u}) {
        const FeedSizes sizes = FeedSizesFor(rate, 65536);
        EXPECT_EQ(sizes.Period, std::min(rate / 10, 65536u / 16)) << rate;  // about ten writes a second
        EXPECT_GE(sizes.Lead, rate / 5) << rate;  // more than the 200 ms late wakes ridden out above
        // The lead fits in the buffer with room for more writes.
        EXPECT_LE(sizes.Lead + 2 * sizes.Period, std::int64_t{rate} * kPcmBufferMicros / 1'000'000) << rate;
        EXPECT_LE(sizes.Lead, 65536u / 4) << rate;  // the write cursor stays well clear of the play cursor
    }
    // A ring that lasts less keeps its lead at a quarter of the ring.
    EXPECT_EQ(FeedSizesFor(96000, 65536).Lead, 16384u);
    EXPECT_EQ(FeedSizesFor(48000, 8000).Lead, 2000u);
}

TEST(Feeder, WhatTheLeadMissesGoesInOneWriteOfWholePeriods) {
    for (const auto kind : {SimulatedPcm::Kind::Card, SimulatedPcm::Kind::SoundServer}) {
        SimulatedRun single(0, kind, kRingBuffer, kRingLead);
        SimulatedRun joined(0, kind, kRingBuffer, kRingLead, 4);
        for (SimulatedRun* run : {&single, &joined}) {
            ASSERT_TRUE(run->Feeder.Begin(0));
            while (run->Seconds() < 60) {
                run->Pass();
                if (HasFatalFailure())
                    return;
            }
            EXPECT_EQ(run->Pcm.Underruns(), 0);
        }
        for (const std::int64_t n : joined.Pcm.Writes()) {
            EXPECT_EQ(n % kPeriod, 0);
            EXPECT_LE(n, 4 * kPeriod);
        }
        // The same sound, in at most 60 % of the writes.
        EXPECT_NEAR(joined.Pcm.TotalWritten(), single.Pcm.TotalWritten(), kRingBuffer);
        EXPECT_LT(joined.Pcm.Writes().size() * 5, single.Pcm.Writes().size() * 3)
            << joined.Pcm.Writes().size() << " vs " << single.Pcm.Writes().size();
    }
}

TEST(Feeder, APcmWithoutDelayIsHeldToRealTime) {
    SimulatedRun run(0, SimulatedPcm::Kind::NoPacing);
    ASSERT_TRUE(run.Feeder.Begin(0));
    const std::int64_t begin = run.Clock.NowNanos();
    while (run.Seconds() < 20) {
        run.Pass();
        if (HasFatalFailure())
            return;
        const std::int64_t real = (run.Clock.NowNanos() - begin) * kRate / kNanosPerSecond;
        ASSERT_LE(run.Feeder.Fed(), real + kLead + kPeriod);
        ASSERT_GE(run.Feeder.Fed(), real - 2 * kPeriod);  // and it keeps up
        ASSERT_LE(run.Feeder.PlayFrames(run.Clock.NowNanos()), real);
    }
    EXPECT_FALSE(run.Feeder.Paced());
    EXPECT_EQ(run.Feeder.Underruns(), 0u);
}

TEST(Feeder, AStallOfAPcmWithoutDelayDoesNotBurstToCatchUp) {
    SimulatedRun run(0, SimulatedPcm::Kind::NoPacing);
    ASSERT_TRUE(run.Feeder.Begin(0));
    for (int i = 0; i < 100; ++i)
        run.Pass();
    run.Clock.Advance(2 * kNanosPerSecond);
    const std::int64_t before = run.Feeder.Fed();
    run.Pass();
    EXPECT_LE(run.Feeder.Fed() - before, kLead + kPeriod);
}

// A PCM that always has room and takes every write, reporting no delay; cases change one answer.
struct AlwaysEmptyPcm : PcmPort {
    int Prepare() override { return 0; }
    int Start() override { return 0; }
    int Drop() override { return 0; }
    bool Prepared() override { return true; }
    std::int64_t BufferFrames() override { return kBuffer; }
    std::int64_t Avail() override { return kBuffer; }
    int Delay(std::int64_t* frames) override { return *frames = 0; }
    std::int64_t Write(const void*, std::uint32_t frames) override { return frames; }
    int Recover(int err) override { return err; }
};

TEST(Feeder, ADelayThatFailsOtherwiseThanByAnUnderrunIsNoDelay) {
    // As a PCM without a delay: paced by real time, not given up.
    struct NoDelay final : AlwaysEmptyPcm {
        int Delay(std::int64_t*) override { return -ENOSYS; }
    } pcm;
    DrivenDeviceClock clock;
    PcmFeeder feeder(pcm, clock, kRate, 4, kPeriod, kLead);
    std::vector<std::uint8_t> staging(kPeriod * 4);
    ASSERT_TRUE(feeder.Begin(0));
    for (int i = 0; i < 100; ++i) {
        const auto step = feeder.Pass([](std::int64_t, std::span<std::uint8_t>) { return true; }, staging);
        ASSERT_EQ(step.What, PcmFeeder::Outcome::Sleep);
        clock.Advance(step.SleepNanos);
    }
    EXPECT_FALSE(feeder.Paced());
    EXPECT_GT(feeder.PlayFrames(clock.NowNanos()), 0);
}

TEST(Feeder, APcmThatFailsForGoodIsLost) {
    struct Failing final : AlwaysEmptyPcm {
        std::int64_t Write(const void*, std::uint32_t) override { return -EIO; }
    } pcm;
    DrivenDeviceClock clock;
    PcmFeeder feeder(pcm, clock, kRate, 4, kPeriod, kLead);
    std::vector<std::uint8_t> staging(kPeriod * 4);
    ASSERT_TRUE(feeder.Begin(0));
    EXPECT_EQ(feeder.Pass([](std::int64_t, std::span<std::uint8_t>) { return true; }, staging).What,
              PcmFeeder::Outcome::Lost);
}

}  // namespace
}  // namespace norvaly::platform
