#pragma once
// A looping ring played through an ALSA PCM. While it plays, a feeder thread takes the ring's bytes at
// the play cursor, applies the volume as gain and writes them to the PCM in small periods.
//
// The play cursor follows what the PCM reports as heard, but never runs ahead of real time at the ring's
// rate, so a PCM that takes data without pacing (null, file) still looks like hardware to the code
// above. The write cursor stands one period beyond what has been handed to ALSA.
#include <alsa/asoundlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dsound/DeviceClock.h"
#include "platform/dsound/SoundRing.h"

namespace norvaly::platform {

class AlsaSoundBuffer final : public SoundRing {
  public:
    // pcm is opened and configured for format; busy is cleared when the buffer goes, so that its device
    // can make another one.
    AlsaSoundBuffer(std::shared_ptr<snd_pcm_t> pcm, std::shared_ptr<std::atomic<bool>> busy,
                    const PcmFormat& format, std::uint32_t bytes, std::uint32_t flags);
    ~AlsaSoundBuffer() override;

    HResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override;
    HResult SetCurrentPosition(std::uint32_t position) override;
    HResult Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) override;
    HResult Stop() override;

    std::uint32_t PeriodFrames() const { return FPeriod; }
    std::uint32_t LeadFrames() const { return FLead; }

  private:
    void Feed();
    std::int64_t RealFrames(std::int64_t now) const;
    std::int64_t PlayFrames(std::int64_t now);
    void StopFeeder();
    std::uint32_t RingOffset(std::int64_t frames) const;

    std::shared_ptr<snd_pcm_t> FPcm;
    std::shared_ptr<std::atomic<bool>> FBusy;
    SteadyDeviceClock FClock;
    const std::uint32_t FFrames;  // ring length in frames
    const std::uint32_t FPeriod;  // frames per write to the PCM
    const std::uint32_t FLead;    // frames the feeder may run ahead of real time

    // Set only while the feeder is not running; the feeder reads them.
    std::int64_t FBaseFrames = 0;  // play position when play began
    std::int64_t FBaseNanos = 0;   // clock time when play began
    bool FPlaying = false;

    // Positions in frames since offset 0, counted on (ring offset = frames mod ring length).
    std::atomic<std::int64_t> FFed{0};     // handed to ALSA
    std::atomic<std::int64_t> FHeard{0};   // handed minus what ALSA still holds
    std::atomic<std::int64_t> FPlayed{0};  // last play cursor reported; never moves back
    std::atomic<bool> FLost{false};        // the PCM failed for good

    std::thread FFeeder;
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FStopRequested = false;
    std::vector<std::uint8_t> FStaging;  // one period, the feeder's own
};

}  // namespace norvaly::platform
