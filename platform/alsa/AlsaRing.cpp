#include "platform/alsa/AlsaRing.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/alsa/DeviceClock.h"
#include "platform/alsa/Gain.h"
#include "platform/alsa/PcmFeeder.h"
#include "platform/alsa/PcmWait.h"
#include "platform/core/WorkerStop.h"

namespace norvaly::platform {
namespace {

class AlsaPcmPort final : public PcmPort {
  public:
    explicit AlsaPcmPort(snd_pcm_t* pcm) : pcm_(pcm) {}

    int Prepare() override { return snd_pcm_prepare(pcm_); }
    int Start() override { return snd_pcm_start(pcm_); }
    int Drop() override { return snd_pcm_drop(pcm_); }
    bool Prepared() override { return snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED; }
    std::int64_t BufferFrames() override {
        snd_pcm_uframes_t buffer = 0;
        snd_pcm_uframes_t period = 0;
        return snd_pcm_get_params(pcm_, &buffer, &period) < 0 ? 0 : static_cast<std::int64_t>(buffer);
    }
    std::int64_t Avail() override { return snd_pcm_avail_update(pcm_); }
    int Delay(std::int64_t* frames) override {
        snd_pcm_sframes_t delay = 0;
        const int err = snd_pcm_delay(pcm_, &delay);
        *frames = delay;
        return err;
    }
    std::int64_t Write(const void* data, std::uint32_t frames) override {
        return snd_pcm_writei(pcm_, data, frames);
    }
    int Recover(int err) override {
        if (err != -EPIPE && err != -ESTRPIPE && err != -EINTR)
            return err;
        return snd_pcm_recover(pcm_, err, 1);
    }

  private:
    snd_pcm_t* pcm_;
};

}  // namespace

// What the feeder thread uses, owned jointly with the ring so that a feeder stuck in the PCM can be
// left behind. The ring itself is reached only through `ring`, under `mutex`, while the ring allows it.
struct AlsaRing::Feed {
    Feed(std::shared_ptr<snd_pcm_t> pcm, const PcmFormat& format, const FeedSizes& sizes,
         const ChannelOrder& order)
        : handle(std::move(pcm)),
          port(handle.get()),
          pacer(port, clock, format.SampleRate, format.BlockAlign, sizes.Period, sizes.Lead),
          wake(handle.get()),
          refillNanos(static_cast<std::int64_t>(sizes.Lead - sizes.Refill + sizes.Period) * 1'000'000'000 /
                      format.SampleRate),
          staging(static_cast<std::size_t>(kPeriodsPerWrite) * sizes.Period * format.BlockAlign),
          bits(format.BitsPerSample),
          order(order) {}

    std::shared_ptr<snd_pcm_t> handle;
    AlsaPcmPort port;
    SteadyDeviceClock clock;
    PcmFeeder pacer;
    PcmWait wake;                    // the feeder sleeps here; stop requests end the sleep
    const std::int64_t refillNanos;  // the longest sleep while the PCM says when it has room
    std::vector<std::uint8_t> staging;
    const std::uint16_t bits;
    const ChannelOrder order;

    // As StopOrLeaveWorker wants them, with `wake` above.
    std::mutex mutex;
    std::condition_variable finished;  // the feeder's exit
    AlsaRing* ring = nullptr;
    bool stopping = false;
    bool done = false;
    std::atomic<bool> lost{false};
};

AlsaRing::AlsaRing(std::shared_ptr<snd_pcm_t> pcm, std::shared_ptr<std::atomic<bool>> busy,
                   const PcmFormat& format, std::uint32_t bytes, const ChannelOrder& order)
    : RingMemory(format, bytes),
      busy_(std::move(busy)),
      frames_(bytes / format.BlockAlign),
      period_(FeedSizesFor(format.SampleRate, frames_).Period),
      lead_(FeedSizesFor(format.SampleRate, frames_).Lead),
      feed_(std::make_shared<Feed>(std::move(pcm), format, FeedSizesFor(format.SampleRate, frames_), order)) {
}

AlsaRing::~AlsaRing() {
    // A feeder that stays stuck keeps the PCM; the device must not hand it out again.
    if (StopFeeder() && !abandoned_)
        busy_->store(false);
}

std::uint32_t AlsaRing::Underruns() const {
    return feed_->pacer.Underruns();
}

bool AlsaRing::IsLost() const {
    return abandoned_ || feed_->lost.load();
}

std::uint32_t AlsaRing::RingOffset(std::int64_t frames) const {
    return static_cast<std::uint32_t>(frames % frames_) * Format().BlockAlign;
}

std::int64_t AlsaRing::PlayFrames() {
    played_ = std::max(played_, feed_->pacer.PlayFrames(feed_->clock.NowNanos()));
    return played_;
}

SoundError AlsaRing::Cursors(std::uint32_t* play, std::uint32_t* write) {
    if (IsLost())
        return SoundError::Lost;
    const std::int64_t p = playing_ ? PlayFrames() : played_;
    const std::int64_t w = playing_ ? feed_->pacer.Fed() + period_ : played_;
    if (play != nullptr)
        *play = RingOffset(p);
    if (write != nullptr)
        *write = RingOffset(w);
    return SoundError::None;
}

SoundError AlsaRing::Seek(std::uint32_t position) {
    if (IsLost())
        return SoundError::Lost;
    if (position >= Size())
        return SoundError::InvalidArgument;
    const bool wasPlaying = playing_;
    if (wasPlaying && !Ok(Stop()))
        return SoundError::Lost;
    played_ = position / Format().BlockAlign;
    return wasPlaying ? Play() : SoundError::None;
}

SoundError AlsaRing::Play() {
    if (IsLost())
        return SoundError::Lost;
    if (playing_)
        return SoundError::None;
    // No feeder runs now: the PCM is this thread's until the new one starts.
    if (!feed_->pacer.Begin(played_)) {
        feed_->lost.store(true);
        return SoundError::Lost;
    }
    {
        std::lock_guard lock(feed_->mutex);
        feed_->ring = this;
        feed_->stopping = false;
        feed_->done = false;
    }
    feed_->wake.Reset();
    feeder_ = std::thread([feed = feed_] { RunFeeder(feed); });
    playing_ = true;
    return SoundError::None;
}

SoundError AlsaRing::Stop() {
    if (!playing_)
        return abandoned_ ? SoundError::Lost : SoundError::None;
    const std::int64_t p = PlayFrames();
    playing_ = false;
    if (!StopFeeder())
        return SoundError::Lost;
    // Play resumes from the play cursor; what ALSA held beyond it was dropped.
    played_ = p;
    return SoundError::None;
}

bool AlsaRing::StopFeeder() {
    if (!feeder_.joinable())
        return !abandoned_;
    {
        std::lock_guard lock(feed_->mutex);
        feed_->ring = nullptr;
    }
    if (StopOrLeaveWorker(feeder_, *feed_, kFeederGrace))
        return true;
    abandoned_ = true;
    feed_->lost.store(true);
    return false;
}

void AlsaRing::RunFeeder(const std::shared_ptr<Feed>& feed) {
    Feed& f = *feed;
    const PcmFeeder::Fill fill = [&f](std::int64_t at, std::span<std::uint8_t> out) {
        std::uint32_t gain = 0;
        {
            std::lock_guard lock(f.mutex);
            if (f.stopping || f.ring == nullptr)
                return false;
            // Writers keep behind the play cursor (see the header).
            f.ring->CopyOut(f.ring->RingOffset(at), out);
            gain = VolumeToGainQ16(f.ring->CurrentVolume());
        }
        ApplyGain(out, out, f.bits, gain);
        Reorder(out, f.order, static_cast<std::uint16_t>(f.bits / 8));
        return true;
    };
    // A PCM that paces says when it has room; until it has shown that, and after it woke the feeder
    // for nothing, the pacing's own sleep decides.
    PcmWait::Woken woken = PcmWait::Woken::Timeout;
    for (;;) {
        const std::int64_t fedBefore = f.pacer.Fed();
        const PcmFeeder::Step step = f.pacer.Pass(fill, f.staging);
        if (step.What == PcmFeeder::Outcome::Lost) {
            f.lost.store(true);
            break;
        }
        if (step.What == PcmFeeder::Outcome::Stopped)
            break;
        {
            std::lock_guard lock(f.mutex);
            if (f.stopping)
                break;
        }
        const bool wokenForNothing = woken == PcmWait::Woken::Pcm && f.pacer.Fed() == fedBefore;
        const bool watchPcm = f.pacer.Paced() && !wokenForNothing;
        // Should the PCM not tell, the lead still lasts beyond this.
        woken = f.wake.Wait(watchPcm ? f.refillNanos : step.SleepNanos, watchPcm);
        if (woken == PcmWait::Woken::Stop)
            break;
    }
    // Whatever ALSA still holds is dropped here, where a blocking plugin holds up no one but this thread.
    f.port.Drop();
    {
        std::lock_guard lock(f.mutex);
        f.done = true;
    }
    f.finished.notify_all();
}

}  // namespace norvaly::platform
