#pragma once
// How a looping ring is handed to a PCM: how much to write and when, and where the play cursor is.
//
// The feeder keeps a lead queued in the PCM's buffer, measured by the PCM's own
// position (its room to write), so it follows the device's clock wherever that drifts; the play cursor
// is what the PCM's delay says has been heard. A PCM that takes data without pacing (null, file) never
// holds any; for those the feeder never runs more than the lead ahead of the monotonic clock.
// A prepared PCM is started only once the lead is queued (or the PCM is full), also after an underrun,
// which is counted and recovered from.
//
// Pass runs on the feeder's thread; the cursor calls may come from another thread at any time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "platform/alsa/DeviceClock.h"
#include "platform/alsa/PcmPort.h"

namespace norvaly::platform {

// How a ring of ringFrames is fed at rate: writes of about 100 ms and a lead of up to 400 ms, which
// rides out a feeder thread that wakes a few hundred ms late on a busy machine. Neither takes more
// than a small part of the ring, so that the write cursor stays well clear of the play cursor. A PCM
// that paces wakes the feeder once half the lead has played (its avail_min), to refill it in one go.
struct FeedSizes {
    std::uint32_t Period;
    std::uint32_t Lead;
    std::uint32_t Refill;  // frames still queued when the PCM wakes the feeder
};
FeedSizes FeedSizesFor(std::uint32_t rate, std::uint32_t ringFrames);

// The PCM's buffer asked for (so that the lead fits with two periods to spare), and the period in it,
// about the feeder's unit of writing, so that the device reports room as the feeder can use it. A
// sound server asks for more data once a period is free: 125 ms periods (aplay's too) ask it a fifth
// less often than 100 ms ones, and the lead is as long.
inline constexpr unsigned kPcmBufferMicros = 750'000;
inline constexpr unsigned kPcmPeriodMicros = 125'000;

class PcmFeeder {
  public:
    PcmFeeder(PcmPort& pcm, DeviceClock& clock, std::uint32_t rate, std::uint32_t blockAlign,
              std::uint32_t period, std::uint32_t lead);

    // Prepares the PCM to play from frame start; false when it cannot be prepared.
    bool Begin(std::int64_t start);

    enum class Outcome {
        Sleep,    // call Pass again after SleepNanos
        Stopped,  // fill refused: the ring is going
        Lost,     // the PCM failed for good
    };
    struct Step {
        Outcome What = Outcome::Sleep;
        std::int64_t SleepNanos = 0;
    };
    // Copies the frames from ring position `at` into `out`; false stops the feeder.
    using Fill = std::function<bool(std::int64_t at, std::span<std::uint8_t> out)>;
    // Writes what the pacing allows now through staging (one period long or more): whole periods, as
    // many in one write as the lead misses and staging holds.
    Step Pass(const Fill& fill, std::span<std::uint8_t> staging);

    std::int64_t Fed() const { return fed_.load(); }
    std::int64_t Heard() const { return heard_.load(); }
    // What has been heard by now; for a PCM that reports no delay, never ahead of real time.
    std::int64_t PlayFrames(std::int64_t nowNanos) const;
    // Underruns of the PCM recovered from since construction.
    std::uint32_t Underruns() const { return underruns_.load(); }
    // The PCM has shown that it paces (held data while running).
    bool Paced() const { return paced_.load(); }

  private:
    // What one write attempt came to.
    struct Attempt {
        enum class Kind {
            Wrote,    // a period went to the PCM: try the next
            Full,     // the lead is queued or the PCM has no room: sleep WaitFrames
            Stopped,  // fill refused
            Failed,   // the PCM answered Error; recover, then go on (or sleep, with ThenSleep)
        };
        Kind What = Kind::Full;
        std::int64_t WaitFrames = 0;
        int Error = 0;
        bool ThenSleep = false;
    };
    Attempt Try(const Fill& fill, std::span<std::uint8_t> staging, std::int64_t nowNanos, bool lastStep);
    int MeasureQueue(std::int64_t fed, std::int64_t& queued, std::int64_t& avail);
    std::int64_t FramesBeyondLead(std::int64_t fed, std::int64_t queued, std::int64_t nowNanos);
    Attempt WritePeriods(std::int64_t fed, std::int64_t frames, const Fill& fill,
                         std::span<std::uint8_t> staging);
    int StartOnceQueued();
    std::int64_t SleepNanosFor(std::int64_t waitFrames) const;

    std::int64_t RealFrames(std::int64_t nowNanos) const;  // under baseLock_
    void Rebase(std::int64_t frames, std::int64_t nowNanos);
    bool Recover(int err, std::int64_t nowNanos);

    PcmPort& pcm_;
    DeviceClock& clock_;
    const std::uint32_t rate_;
    const std::uint32_t blockAlign_;
    const std::uint32_t period_;
    const std::uint32_t lead_;

    // The feeder's own.
    bool started_ = false;
    std::int64_t startFed_ = 0;  // frames handed when the PCM was last prepared
    std::int64_t buffer_ = 0;    // the PCM's buffer in frames

    std::atomic<std::int64_t> fed_{0};    // handed to the PCM
    std::atomic<std::int64_t> heard_{0};  // handed minus what the PCM still holds
    std::atomic<std::uint32_t> underruns_{0};
    std::atomic<bool> paced_{false};

    // Real time reference for PCMs without a delay: frame baseFrames_ at baseNanos_.
    mutable std::mutex baseLock_;
    std::int64_t baseFrames_ = 0;
    std::int64_t baseNanos_ = 0;
};

}  // namespace norvaly::platform
