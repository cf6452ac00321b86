#pragma once
// A looping ring played through an ALSA PCM. While it plays, a feeder thread takes the ring's bytes at
// the play cursor, applies the volume as gain (and the PCM's channel order) and writes them to the PCM
// in whole periods (up to kPeriodsPerWrite in one write), paced as PcmFeeder says.
//
// The play cursor follows what the PCM reports as heard (never ahead of real time for a PCM that
// reports nothing). The write cursor stands one period beyond what has been handed to ALSA. A write
// may copy a few periods past it; writers write there only after an underrun, which stops the ring
// and plays it again from the play cursor.
//
// A write can block inside an ALSA plugin even on a non-blocking PCM. The feeder therefore shares
// ownership of everything it touches (the PCM, its pacing, its buffers) and reaches the ring only while
// the ring lets it: Stop and the destructor wait a bounded time for it, and a feeder still stuck then
// is left to finish on its own; the ring is lost from then on.
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/alsa/ChannelOrder.h"
#include "platform/alsa/RingMemory.h"

namespace norvaly::platform {

class AlsaRing final : public RingMemory {
  public:
    // How long Stop and the destructor wait for a feeder inside a PCM call.
    static constexpr std::chrono::milliseconds kFeederGrace{500};
    // The most periods the feeder hands the PCM in one write (each write wakes a sound server's client
    // thread).
    static constexpr std::uint32_t kPeriodsPerWrite = 4;

    // pcm is opened and configured for format; busy is cleared when the ring goes (unless a stuck
    // feeder still holds the PCM), so that its device can make another one.
    AlsaRing(std::shared_ptr<snd_pcm_t> pcm, std::shared_ptr<std::atomic<bool>> busy, const PcmFormat& format,
             std::uint32_t bytes, const ChannelOrder& order = {});
    ~AlsaRing() override;

    SoundError Cursors(std::uint32_t* play, std::uint32_t* write) override;
    SoundError Seek(std::uint32_t position) override;
    SoundError Play() override;
    SoundError Stop() override;

    std::uint32_t PeriodFrames() const { return period_; }
    std::uint32_t LeadFrames() const { return lead_; }
    // Underruns of the PCM the feeder recovered from.
    std::uint32_t Underruns() const;

  private:
    struct Feed;
    static void RunFeeder(const std::shared_ptr<Feed>& feed);

    bool IsLost() const;
    std::int64_t PlayFrames();
    bool StopFeeder();  // false: the feeder was left behind
    std::uint32_t RingOffset(std::int64_t frames) const;

    std::shared_ptr<std::atomic<bool>> busy_;
    const std::uint32_t frames_;  // ring length in frames
    const std::uint32_t period_;  // frames per write to the PCM
    const std::uint32_t lead_;    // frames the feeder keeps queued
    std::shared_ptr<Feed> feed_;
    std::thread feeder_;

    bool playing_ = false;
    bool abandoned_ = false;
    // Positions in frames since offset 0 (ring offset = frames mod ring length), while stopped.
    std::int64_t played_ = 0;  // last play cursor reported; never moves back while playing
};

}  // namespace norvaly::platform
