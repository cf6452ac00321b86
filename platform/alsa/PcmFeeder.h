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

// How a ring of ringFrames is fed at rate: writes of about 100 ms, so that the feeder wakes about ten
// times a second, and a lead of up to 400 ms, which rides out a feeder thread that wakes a few hundred
// ms late on a busy machine. Neither takes more than a small part of the ring, so that the write
// cursor stays well clear of the play cursor.
struct FeedSizes {
    std::uint32_t Period;
    std::uint32_t Lead;
};
FeedSizes FeedSizesFor(std::uint32_t rate, std::uint32_t ringFrames);

// The PCM's buffer asked for (so that the lead fits with two writes to spare), and the period in it,
// one write long, so that the device reports room as the feeder can use it.
inline constexpr unsigned kPcmBufferMicros = 750'000;
inline constexpr unsigned kPcmPeriodMicros = 100'000;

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
    // Writes what the pacing allows now, one period at a time through staging (one period long).
    Step Pass(const Fill& fill, std::span<std::uint8_t> staging);

    std::int64_t Fed() const { return FFed.load(); }
    std::int64_t Heard() const { return FHeard.load(); }
    // What has been heard by now; for a PCM that reports no delay, never ahead of real time.
    std::int64_t PlayFrames(std::int64_t nowNanos) const;
    // Underruns of the PCM recovered from since construction.
    std::uint32_t Underruns() const { return FUnderruns.load(); }
    // The PCM has shown that it paces (held data while running).
    bool Paced() const { return FPaced.load(); }

  private:
    std::int64_t RealFrames(std::int64_t nowNanos) const;  // under FBaseLock
    void Rebase(std::int64_t frames, std::int64_t nowNanos);
    bool Recover(int err, std::int64_t nowNanos);

    PcmPort& FPcm;
    DeviceClock& FClock;
    const std::uint32_t FRate;
    const std::uint32_t FBlockAlign;
    const std::uint32_t FPeriod;
    const std::uint32_t FLead;

    // The feeder's own.
    bool FStarted = false;
    std::int64_t FStartFed = 0;  // frames handed when the PCM was last prepared
    std::int64_t FBuffer = 0;    // the PCM's buffer in frames

    std::atomic<std::int64_t> FFed{0};    // handed to the PCM
    std::atomic<std::int64_t> FHeard{0};  // handed minus what the PCM still holds
    std::atomic<std::uint32_t> FUnderruns{0};
    std::atomic<bool> FPaced{false};

    // Real time reference for PCMs without a delay: frame FBaseFrames at FBaseNanos.
    mutable std::mutex FBaseLock;
    std::int64_t FBaseFrames = 0;
    std::int64_t FBaseNanos = 0;
};

}  // namespace norvaly::platform
