#include "platform/dsound/AlsaSoundBuffer.h"

#include <algorithm>
#include <cerrno>

#include "platform/dsound/Gain.h"

namespace norvaly::platform {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t FramesIn(std::int64_t nanos, std::uint32_t rate) {
    if (nanos <= 0)
        return 0;
    return nanos / kNanosPerSecond * rate + nanos % kNanosPerSecond * rate / kNanosPerSecond;
}

std::int64_t NanosFor(std::int64_t frames, std::uint32_t rate) {
    if (frames <= 0)
        return 0;
    return frames / rate * kNanosPerSecond + frames % rate * kNanosPerSecond / rate;
}

// About 10 ms per write, and a lead of five writes, but small against the ring so that the write cursor
// stays well clear of the play cursor.
std::uint32_t PeriodFor(const PcmFormat& f, std::uint32_t frames) {
    return std::clamp<std::uint32_t>(f.SampleRate / 100, 1, std::max(1u, frames / 16));
}

}  // namespace

AlsaSoundBuffer::AlsaSoundBuffer(std::shared_ptr<snd_pcm_t> pcm, std::shared_ptr<std::atomic<bool>> busy,
                                 const PcmFormat& format, std::uint32_t bytes, std::uint32_t flags)
    : SoundRing(format, bytes, flags),
      FPcm(std::move(pcm)),
      FBusy(std::move(busy)),
      FFrames(bytes / format.BlockAlign),
      FPeriod(PeriodFor(format, FFrames)),
      FLead(std::min<std::uint32_t>(FPeriod * 5, std::max(FPeriod, FFrames / 4))),
      FStaging(static_cast<std::size_t>(FPeriod) * format.BlockAlign) {}

AlsaSoundBuffer::~AlsaSoundBuffer() {
    StopFeeder();
    snd_pcm_drop(FPcm.get());
    FBusy->store(false);
}

std::uint32_t AlsaSoundBuffer::RingOffset(std::int64_t frames) const {
    return static_cast<std::uint32_t>(frames % FFrames) * Format().BlockAlign;
}

std::int64_t AlsaSoundBuffer::RealFrames(std::int64_t now) const {
    return FBaseFrames + FramesIn(now - FBaseNanos, Format().SampleRate);
}

std::int64_t AlsaSoundBuffer::PlayFrames(std::int64_t now) {
    std::int64_t p = std::min(FHeard.load(), RealFrames(now));
    p = std::max(p, FPlayed.load());
    FPlayed.store(p);
    return p;
}

HResult AlsaSoundBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
    if (FLost.load())
        return DSERR_BUFFERLOST;
    if (!FPlaying) {
        const std::int64_t p = FPlayed.load();
        if (play != nullptr)
            *play = RingOffset(p);
        if (write != nullptr)
            *write = RingOffset(p);
        return DS_OK;
    }
    const std::int64_t p = PlayFrames(FClock.NowNanos());
    if (play != nullptr)
        *play = RingOffset(p);
    if (write != nullptr)
        *write = RingOffset(FFed.load() + FPeriod);
    return DS_OK;
}

HResult AlsaSoundBuffer::SetCurrentPosition(std::uint32_t position) {
    if (FLost.load())
        return DSERR_BUFFERLOST;
    if (position >= Size())
        return DSERR_INVALIDPARAM;
    const bool wasPlaying = FPlaying;
    if (wasPlaying)
        Stop();
    const std::int64_t frames = position / Format().BlockAlign;
    FPlayed.store(frames);
    FHeard.store(frames);
    FFed.store(frames);
    return wasPlaying ? Play(0, 0, DSBPLAY_LOOPING) : DS_OK;
}

HResult AlsaSoundBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) {
    if (FLost.load())
        return DSERR_BUFFERLOST;
    if ((flags & DSBPLAY_LOOPING) == 0)
        return DSERR_INVALIDPARAM;  // rings only loop here
    if (FPlaying)
        return DS_OK;
    if (snd_pcm_prepare(FPcm.get()) < 0) {
        FLost.store(true);
        return DSERR_BUFFERLOST;
    }
    const std::int64_t start = FPlayed.load();
    FFed.store(start);
    FHeard.store(start);
    FBaseFrames = start;
    FBaseNanos = FClock.NowNanos();
    FStopRequested = false;
    FPlaying = true;
    FFeeder = std::thread([this] { Feed(); });
    return DS_OK;
}

HResult AlsaSoundBuffer::Stop() {
    if (!FPlaying)
        return DS_OK;
    const std::int64_t p = PlayFrames(FClock.NowNanos());
    StopFeeder();
    snd_pcm_drop(FPcm.get());
    FPlaying = false;
    // Play resumes from the play cursor; what ALSA held beyond it was dropped.
    FPlayed.store(p);
    FHeard.store(p);
    FFed.store(p);
    return DS_OK;
}

void AlsaSoundBuffer::StopFeeder() {
    {
        std::lock_guard lock(FWakeLock);
        FStopRequested = true;
    }
    FWake.notify_all();
    if (FFeeder.joinable())
        FFeeder.join();
}

void AlsaSoundBuffer::Feed() {
    snd_pcm_t* pcm = FPcm.get();
    const auto& f = Format();
    auto waitFor = [this](std::int64_t nanos) {
        std::unique_lock lock(FWakeLock);
        FWake.wait_for(lock, std::chrono::nanoseconds(nanos), [this] { return FStopRequested; });
        return !FStopRequested;
    };
    auto updateHeard = [&](std::int64_t fed) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
            delay = 0;
        FHeard.store(std::max(FHeard.load(), fed - static_cast<std::int64_t>(delay)));
    };
    // Gives up on the PCM after an error that a restart does not mend.
    auto recover = [&](int err) {
        if (err == -EAGAIN)
            return true;
        if (snd_pcm_recover(pcm, err, 1) >= 0)
            return true;
        FLost.store(true);
        return false;
    };

    const std::int64_t periodNanos = NanosFor(FPeriod, f.SampleRate);
    for (;;) {
        {
            std::lock_guard lock(FWakeLock);
            if (FStopRequested)
                return;
        }
        const std::int64_t fed = FFed.load();
        const std::int64_t real = RealFrames(FClock.NowNanos());
        if (fed >= real + FLead) {
            updateHeard(fed);
            // Sleep until real time has caught up by a period (at most a few periods).
            const std::int64_t ahead = fed - (real + FLead) + FPeriod;
            const std::int64_t longest = std::max<std::int64_t>(2 * periodNanos, 1'000'000);
            if (!waitFor(std::clamp<std::int64_t>(NanosFor(ahead, f.SampleRate), 1'000'000, longest)))
                return;
            continue;
        }
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            if (!recover(static_cast<int>(avail)))
                return;
            if (!waitFor(1'000'000))
                return;
            continue;
        }
        if (avail < static_cast<snd_pcm_sframes_t>(FPeriod)) {
            updateHeard(fed);
            if (!waitFor(std::max<std::int64_t>(periodNanos / 2, 1'000'000)))
                return;
            continue;
        }
        // The write cursor (fed + one period) already keeps writers off this period.
        const std::span<std::uint8_t> staging(FStaging);
        CopyOut(RingOffset(fed), staging);
        ApplyGain(staging, staging, f.BitsPerSample, VolumeToGainQ16(CurrentVolume()));
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, FStaging.data(), FPeriod);
        if (n <= 0) {
            // Nothing taken: an error to recover from, or a PCM that is full after all; never spin.
            if (n < 0 && !recover(static_cast<int>(n)))
                return;
            if (!waitFor(1'000'000))
                return;
            continue;
        }
        FFed.store(fed + n);
        // The PCM would wait for a full buffer before it starts, but the feeder keeps only its lead
        // queued: start it with the first period (again after a restart).
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm) < 0 && !recover(-EPIPE))
            return;
        updateHeard(fed + n);
    }
}

}  // namespace norvaly::platform
