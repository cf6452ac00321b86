/*
 * Plays a looping ring through an ALSA PCM behind DirectSound-style calls and result codes. Play
 * hands the PCM to a feeder thread, which copies ring bytes at the pacer's position into a staging
 * block, applies volume and channel order there, and sleeps as the pacer tells it. Owner and
 * feeder share one Feed block: its lock guards the ring pointer and the stop and exit flags, while
 * an atomic flag reports a lost PCM. Stopping withdraws the ring pointer first, then waits a
 * bounded time for the feeder, so the ring can go even while a PCM call hangs.
 */
#include "platform/alsa/AlsaSoundBuffer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/alsa/DeviceClock.h"
#include "platform/alsa/Gain.h"
#include "platform/alsa/PcmFeeder.h"

namespace norvaly::platform {
namespace {

class AlsaPcmPort final : public PcmPort {
  public:
    explicit AlsaPcmPort(snd_pcm_t* pcm) : FPcm(pcm) {}

    int Prepare() override { return snd_pcm_prepare(FPcm); }
    int Start() override { return snd_pcm_start(FPcm); }
    int Drop() override { return snd_pcm_drop(FPcm); }
    bool Prepared() override { return snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED; }
    std::int64_t BufferFrames() override {
        snd_pcm_uframes_t buffer = 0;
        snd_pcm_uframes_t period = 0;
        return snd_pcm_get_params(FPcm, &buffer, &period) < 0 ? 0 : static_cast<std::int64_t>(buffer);
    }
    std::int64_t Avail() override { return snd_pcm_avail_update(FPcm); }
    // The frame count is written even when ALSA reports an error, so the caller has to check the
    // result before using it.
    int Delay(std::int64_t* frames) override {
        snd_pcm_sframes_t delay = 0;
        const int err = snd_pcm_delay(FPcm, &delay);
        *frames = delay;
        return err;
    }
    std::int64_t Write(const void* data, std::uint32_t frames) override {
        return snd_pcm_writei(FPcm, data, frames);
    }
    // Only an underrun (EPIPE), a suspend (ESTRPIPE) and an interrupted call (EINTR) are worth
    // recovering; other errors go back unchanged. The last argument keeps ALSA from printing a
    // message.
    int Recover(int err) override {
        if (err != -EPIPE && err != -ESTRPIPE && err != -EINTR)
            return err;
        return snd_pcm_recover(FPcm, err, 1);
    }

  private:
    snd_pcm_t* FPcm;
};

}  // namespace

// What the feeder thread uses, owned jointly with the buffer so that a feeder stuck in the PCM can be
// left behind. The ring itself is reached only through Ring, under Lock, while the buffer allows it.
struct AlsaSoundBuffer::Feed {
    Feed(std::shared_ptr<snd_pcm_t> pcm, const PcmFormat& format, std::uint32_t period, std::uint32_t lead,
         const ChannelOrder& order)
        : Handle(std::move(pcm)),
          Port(Handle.get()),
          Pacer(Port, Clock, format.SampleRate, format.BlockAlign, period, lead),
          Staging(static_cast<std::size_t>(period) * format.BlockAlign),
          Bits(format.BitsPerSample),
          Order(order) {}

    // Members are built in declaration order: the port needs the handle, and the pacer needs both
    // port and clock, so keep these four in this sequence.
    std::shared_ptr<snd_pcm_t> Handle;
    AlsaPcmPort Port;
    SteadyDeviceClock Clock;
    PcmFeeder Pacer;
    std::vector<std::uint8_t> Staging;
    const std::uint16_t Bits;
    const ChannelOrder Order;

    std::mutex Lock;
    std::condition_variable Wake;  // stop requests one way, the feeder's exit the other
    // Set by Play and cleared by StopFeeder, both under the lock; once it is null the feeder can
    // no longer reach the ring.
    AlsaSoundBuffer* Ring = nullptr;
    bool StopRequested = false;
    bool Exited = false;
    // Atomic because both threads touch it without the lock. Nothing here resets it, so a lost
    // buffer stays lost.
    std::atomic<bool> Lost{false};
};

AlsaSoundBuffer::AlsaSoundBuffer(std::shared_ptr<snd_pcm_t> pcm, std::shared_ptr<std::atomic<bool>> busy,
                                 const PcmFormat& format, std::uint32_t bytes, std::uint32_t flags,
                                 const ChannelOrder& order)
    : SoundRing(format, bytes, flags),
      FBusy(std::move(busy)),
      FFrames(bytes / format.BlockAlign),
      FPeriod(FeedSizesFor(format.SampleRate, FFrames).Period),
      FLead(FeedSizesFor(format.SampleRate, FFrames).Lead),
      FFeed(std::make_shared<Feed>(std::move(pcm), format, FPeriod, FLead, order)) {}

AlsaSoundBuffer::~AlsaSoundBuffer() {
    // A feeder that stays stuck keeps the PCM; the device must not hand it out again.
    if (StopFeeder() && !FAbandoned)
        FBusy->store(false);
}

std::uint32_t AlsaSoundBuffer::Underruns() const {
    return FFeed->Pacer.Underruns();
}

// Frames count on across laps, and the remainder gives the place in the ring: with 1000 frames of
// 4 bytes, frame 2500 is frame 500 of its lap, byte 2000.
std::uint32_t AlsaSoundBuffer::RingOffset(std::int64_t frames) const {
    return static_cast<std::uint32_t>(frames % FFrames) * Format().BlockAlign;
}

std::int64_t AlsaSoundBuffer::PlayFrames() {
    // The maximum keeps the reported cursor from stepping back when the pacer's estimate dips.
    FPlayed = std::max(FPlayed, FFeed->Pacer.PlayFrames(FFeed->Clock.NowNanos()));
    return FPlayed;
}

HResult AlsaSoundBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
    if (FAbandoned || FFeed->Lost.load())
        return DSERR_BUFFERLOST;
    if (!FPlaying) {
        if (play != nullptr)
            *play = RingOffset(FPlayed);
        if (write != nullptr)
            *write = RingOffset(FPlayed);
        return DS_OK;
    }
    const std::int64_t p = PlayFrames();
    if (play != nullptr)
        *play = RingOffset(p);
    // One period beyond what was fed: with 4800 frames fed and a period of 480, writers are sent
    // to frame 5280, wrapped into the ring.
    if (write != nullptr)
        *write = RingOffset(FFeed->Pacer.Fed() + FPeriod);
    return DS_OK;
}

HResult AlsaSoundBuffer::SetCurrentPosition(std::uint32_t position) {
    if (FAbandoned || FFeed->Lost.load())
        return DSERR_BUFFERLOST;
    if (position >= Size())
        return DSERR_INVALIDPARAM;
    const bool wasPlaying = FPlaying;
    // The feeder has to be stopped before the position changes, since PlayFrames would otherwise
    // keep the larger old value on a backward seek.
    if (wasPlaying && Failed(Stop()))
        return DSERR_BUFFERLOST;
    // Rounds down to a whole frame: byte 4099 with 4-byte frames gives frame 1024.
    FPlayed = position / Format().BlockAlign;
    return wasPlaying ? Play(0, 0, DSBPLAY_LOOPING) : DS_OK;
}

HResult AlsaSoundBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) {
    if (FAbandoned || FFeed->Lost.load())
        return DSERR_BUFFERLOST;
    if ((flags & DSBPLAY_LOOPING) == 0)
        return DSERR_INVALIDPARAM;  // rings only loop here
    if (FPlaying)
        return DS_OK;
    // No feeder runs now: the PCM is this thread's until the new one starts.
    if (!FFeed->Pacer.Begin(FPlayed)) {
        FFeed->Lost.store(true);
        return DSERR_BUFFERLOST;
    }
    {
        // An earlier stop leaves both flags set. Unless they are cleared before the thread starts,
        // the new feeder would quit at once and the next stop would take it for finished.
        std::lock_guard lock(FFeed->Lock);
        FFeed->Ring = this;
        FFeed->StopRequested = false;
        FFeed->Exited = false;
    }
    // The thread holds its own reference to the Feed, which keeps the PCM and staging memory alive
    // if this object is destroyed first.
    FFeeder = std::thread([feed = FFeed] { RunFeeder(feed); });
    FPlaying = true;
    return DS_OK;
}

HResult AlsaSoundBuffer::Stop() {
    if (!FPlaying)
        return FAbandoned ? DSERR_BUFFERLOST : DS_OK;
    // Read before the feeder is stopped, because the feeder drops the PCM's queued sound on its
    // way out.
    const std::int64_t p = PlayFrames();
    FPlaying = false;
    if (!StopFeeder())
        return DSERR_BUFFERLOST;
    // Play resumes from the play cursor; what ALSA held beyond it was dropped.
    FPlayed = p;
    return DS_OK;
}

bool AlsaSoundBuffer::StopFeeder() {
    if (!FFeeder.joinable())
        return !FAbandoned;
    // Taking the lock waits out a copy from the ring in progress. The timed wait then releases it,
    // so the feeder can report its exit.
    std::unique_lock lock(FFeed->Lock);
    FFeed->StopRequested = true;
    FFeed->Ring = nullptr;
    FFeed->Wake.notify_all();
    const bool exited = FFeed->Wake.wait_for(lock, kFeederGrace, [this] { return FFeed->Exited; });
    lock.unlock();
    if (exited) {
        FFeeder.join();
        return true;
    }
    // Joining could block for good, so the thread is let go and the buffer counts as lost from
    // here on.
    FFeeder.detach();
    FAbandoned = true;
    FFeed->Lost.store(true);
    return false;
}

void AlsaSoundBuffer::RunFeeder(const std::shared_ptr<Feed>& feed) {
    Feed& f = *feed;
    const PcmFeeder::Fill fill = [&f](std::int64_t at, std::span<std::uint8_t> out) {
        std::uint32_t gain = 0;
        {
            std::lock_guard lock(f.Lock);
            if (f.StopRequested || f.Ring == nullptr)
                return false;
            // The write cursor (fed + one period) keeps writers off these bytes.
            f.Ring->CopyOut(f.Ring->RingOffset(at), out);
            gain = VolumeToGainQ16(f.Ring->CurrentVolume());
        }
        // Works on the copied bytes outside the lock, so the owner isn't held up by the sample
        // processing.
        ApplyGain(out, out, f.Bits, gain);
        Reorder(out, f.Order, static_cast<std::uint16_t>(f.Bits / 8));
        return true;
    };
    for (;;) {
        const PcmFeeder::Step step = f.Pacer.Pass(fill, f.Staging);
        if (step.What == PcmFeeder::Outcome::Lost) {
            f.Lost.store(true);
            break;
        }
        if (step.What == PcmFeeder::Outcome::Stopped)
            break;
        std::unique_lock lock(f.Lock);
        // Testing the flag also catches a stop requested before the sleep began, whose
        // notification would otherwise be missed.
        if (f.Wake.wait_for(lock, std::chrono::nanoseconds(step.SleepNanos),
                            [&f] { return f.StopRequested; }))
            break;
    }
    // Whatever ALSA still holds is dropped here, where a blocking plugin holds up no one but this thread.
    f.Port.Drop();
    {
        // Set only after the drop, so that an owner seeing it knows this thread has finished with
        // the PCM.
        std::lock_guard lock(f.Lock);
        f.Exited = true;
    }
    f.Wake.notify_all();
}

}  // namespace norvaly::platform
