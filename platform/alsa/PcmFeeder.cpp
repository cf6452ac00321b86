#include "platform/alsa/PcmFeeder.h"

#include <algorithm>
#include <cerrno>

namespace norvaly::platform {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kShortestSleep = 1'000'000;
// Bounds one pass, whatever a PCM answers (a null PCM is never full).
constexpr int kMostStepsPerPass = 64;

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

}  // namespace

FeedSizes FeedSizesFor(std::uint32_t rate, std::uint32_t ringFrames) {
    const std::uint32_t period = std::clamp<std::uint32_t>(rate / 10, 1, std::max(1u, ringFrames / 16));
    return {period, std::min<std::uint32_t>(rate / 5 * 2, std::max(period, ringFrames / 4))};
}

PcmFeeder::PcmFeeder(PcmPort& pcm, DeviceClock& clock, std::uint32_t rate, std::uint32_t blockAlign,
                     std::uint32_t period, std::uint32_t lead)
    : FPcm(pcm), FClock(clock), FRate(rate), FBlockAlign(blockAlign), FPeriod(period), FLead(lead) {}

bool PcmFeeder::Begin(std::int64_t start) {
    if (FPcm.Prepare() < 0)
        return false;
    FBuffer = std::max<std::int64_t>(FPcm.BufferFrames(), 0);
    FStarted = false;
    FStartFed = start;
    FFed.store(start);
    FHeard.store(start);
    Rebase(start, FClock.NowNanos());
    return true;
}

void PcmFeeder::Rebase(std::int64_t frames, std::int64_t nowNanos) {
    std::lock_guard lock(FBaseLock);
    FBaseFrames = frames;
    FBaseNanos = nowNanos;
}

std::int64_t PcmFeeder::RealFrames(std::int64_t nowNanos) const {
    return FBaseFrames + FramesIn(nowNanos - FBaseNanos, FRate);
}

std::int64_t PcmFeeder::PlayFrames(std::int64_t nowNanos) const {
    const std::int64_t heard = FHeard.load();
    if (FPaced.load())
        return heard;
    std::lock_guard lock(FBaseLock);
    return std::min(heard, RealFrames(nowNanos));
}

bool PcmFeeder::Recover(int err, std::int64_t nowNanos) {
    if (err == -EPIPE)
        FUnderruns.fetch_add(1);
    if (FPcm.Recover(err) < 0)
        return false;
    // Everything handed before the underrun has been played; fill the lead again before the restart.
    const std::int64_t fed = FFed.load();
    FStarted = false;
    FStartFed = fed;
    FHeard.store(fed);
    Rebase(fed, nowNanos);
    return true;
}

PcmFeeder::Step PcmFeeder::Pass(const Fill& fill, std::span<std::uint8_t> staging) {
    const std::int64_t now = FClock.NowNanos();
    std::int64_t waitFrames = 0;
    for (int steps = 0;; ++steps) {
        if (steps > 2 * kMostStepsPerPass)
            return {Outcome::Sleep, kShortestSleep};  // a PCM that keeps failing and recovering
        const std::int64_t fed = FFed.load();
        std::int64_t queued = fed - FStartFed;  // nothing plays before the start
        std::int64_t avail = -1;                // not asked yet
        if (FStarted) {
            avail = FPcm.Avail();
            if (avail < 0) {
                if (!Recover(static_cast<int>(avail), now))
                    return {Outcome::Lost, 0};
                continue;
            }
            // The lead is what the PCM's buffer holds. Its delay can add latency beyond that buffer (a
            // sound server's sink), which is not the feeder's to fill.
            const std::int64_t held = std::clamp<std::int64_t>(FBuffer - avail, 0, queued);
            if (held > 0)
                FPaced.store(true);
            std::int64_t delay = 0;
            if (const int err = FPcm.Delay(&delay); err == -EPIPE || err == -ESTRPIPE) {
                if (!Recover(err, now))
                    return {Outcome::Lost, 0};
                continue;
            } else if (err < 0) {
                delay = held;  // no delay this time: what the buffer holds is the best guess
            }
            FHeard.store(std::max(FHeard.load(), fed - std::clamp<std::int64_t>(delay, 0, queued)));
            queued = held;
        }

        // How far beyond the lead we are; for a PCM that holds nothing, also beyond real time.
        waitFrames = queued - FLead;
        if (!FPaced.load()) {
            std::int64_t real = 0;
            {
                std::lock_guard lock(FBaseLock);
                real = RealFrames(now);
            }
            if (real > fed + FLead) {
                // Fallen behind real time (a stalled writer): pace from here rather than catch up.
                Rebase(fed, now);
                real = fed;
            }
            waitFrames = std::max(waitFrames, fed - (real + FLead));
        }

        bool full = waitFrames >= 0 || steps >= kMostStepsPerPass;
        if (!full) {
            if (avail < 0)
                avail = FPcm.Avail();
            if (avail < 0) {
                if (!Recover(static_cast<int>(avail), now))
                    return {Outcome::Lost, 0};
                continue;
            }
            if (avail < FPeriod) {
                full = true;
                waitFrames = FPeriod - avail;
            }
        }
        if (!full) {
            const auto bytes = static_cast<std::size_t>(FPeriod) * FBlockAlign;
            if (!fill(fed, staging.first(bytes)))
                return {Outcome::Stopped, 0};
            const std::int64_t n = FPcm.Write(staging.data(), FPeriod);
            if (n > 0) {
                FFed.store(fed + n);
                continue;
            }
            if (n < 0 && n != -EAGAIN) {
                if (!Recover(static_cast<int>(n), now))
                    return {Outcome::Lost, 0};
                continue;
            }
            // Taken nothing: full after all.
            waitFrames = FPeriod;
        }

        // About to sleep with the lead queued, or the PCM is full: time to start it.
        if (!FStarted && FFed.load() > FStartFed) {
            if (!FPcm.Prepared()) {
                FStarted = true;  // started by itself at its threshold (or failed: the delay will say)
            } else if (const int err = FPcm.Start(); err < 0) {
                if (!Recover(err, now))
                    return {Outcome::Lost, 0};
                if (steps < kMostStepsPerPass)
                    continue;
            } else {
                FStarted = true;
            }
        }
        const std::int64_t longest = std::max<std::int64_t>(2 * NanosFor(FPeriod, FRate), kShortestSleep);
        return {Outcome::Sleep,
                std::clamp<std::int64_t>(NanosFor(waitFrames + FPeriod, FRate), kShortestSleep, longest)};
    }
}

}  // namespace norvaly::platform
