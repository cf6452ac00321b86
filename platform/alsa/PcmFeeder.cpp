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
    const std::uint32_t lead = std::min<std::uint32_t>(rate / 5 * 2, std::max(period, ringFrames / 4));
    return {period, lead, lead / 2};
}

PcmFeeder::PcmFeeder(PcmPort& pcm, DeviceClock& clock, std::uint32_t rate, std::uint32_t blockAlign,
                     std::uint32_t period, std::uint32_t lead)
    : pcm_(pcm), clock_(clock), rate_(rate), blockAlign_(blockAlign), period_(period), lead_(lead) {}

bool PcmFeeder::Begin(std::int64_t start) {
    if (pcm_.Prepare() < 0)
        return false;
    buffer_ = std::max<std::int64_t>(pcm_.BufferFrames(), 0);
    started_ = false;
    startFed_ = start;
    fed_.store(start);
    heard_.store(start);
    Rebase(start, clock_.NowNanos());
    return true;
}

void PcmFeeder::Rebase(std::int64_t frames, std::int64_t nowNanos) {
    std::lock_guard lock(baseLock_);
    baseFrames_ = frames;
    baseNanos_ = nowNanos;
}

std::int64_t PcmFeeder::RealFrames(std::int64_t nowNanos) const {
    return baseFrames_ + FramesIn(nowNanos - baseNanos_, rate_);
}

std::int64_t PcmFeeder::PlayFrames(std::int64_t nowNanos) const {
    const std::int64_t heard = heard_.load();
    if (paced_.load())
        return heard;
    std::lock_guard lock(baseLock_);
    return std::min(heard, RealFrames(nowNanos));
}

bool PcmFeeder::Recover(int err, std::int64_t nowNanos) {
    if (err == -EPIPE)
        underruns_.fetch_add(1);
    if (pcm_.Recover(err) < 0)
        return false;
    // Everything handed before the underrun has been played; fill the lead again before the restart.
    const std::int64_t fed = fed_.load();
    started_ = false;
    startFed_ = fed;
    heard_.store(fed);
    Rebase(fed, nowNanos);
    return true;
}

PcmFeeder::Step PcmFeeder::Pass(const Fill& fill, std::span<std::uint8_t> staging) {
    const std::int64_t now = clock_.NowNanos();
    for (int steps = 0;; ++steps) {
        if (steps > 2 * kMostStepsPerPass)
            return {Outcome::Sleep, kShortestSleep};  // a PCM that keeps failing and recovering
        Attempt attempt = Try(fill, staging, now, steps >= kMostStepsPerPass);
        if (attempt.What == Attempt::Kind::Full) {
            // About to sleep with the lead queued, or the PCM is full: time to start it.
            if (const int err = StartOnceQueued(); err < 0)
                attempt = {Attempt::Kind::Failed, attempt.WaitFrames, err, steps >= kMostStepsPerPass};
        }
        switch (attempt.What) {
            case Attempt::Kind::Wrote:
                continue;
            case Attempt::Kind::Stopped:
                return {Outcome::Stopped, 0};
            case Attempt::Kind::Failed:
                if (!Recover(attempt.Error, now))
                    return {Outcome::Lost, 0};
                if (!attempt.ThenSleep)
                    continue;
                break;
            case Attempt::Kind::Full:
                break;
        }
        return {Outcome::Sleep, SleepNanosFor(attempt.WaitFrames)};
    }
}

PcmFeeder::Attempt PcmFeeder::Try(const Fill& fill, std::span<std::uint8_t> staging, std::int64_t nowNanos,
                                  bool lastStep) {
    const std::int64_t fed = fed_.load();
    std::int64_t queued = fed - startFed_;  // nothing plays before the start
    std::int64_t avail = -1;                // not asked yet
    if (started_) {
        if (const int err = MeasureQueue(fed, queued, avail); err < 0)
            return {Attempt::Kind::Failed, 0, err};
    }
    const std::int64_t beyond = FramesBeyondLead(fed, queued, nowNanos);
    if (beyond >= 0 || lastStep)
        return {Attempt::Kind::Full, beyond};
    if (avail < 0 && (avail = pcm_.Avail()) < 0)
        return {Attempt::Kind::Failed, 0, static_cast<int>(avail)};
    if (avail < period_)
        return {Attempt::Kind::Full, period_ - avail};
    // One write for what the lead misses, in whole periods, within the room and the staging.
    const std::int64_t periods = std::clamp<std::int64_t>(
        std::min({(-beyond + period_ - 1) / period_, avail / period_,
                  static_cast<std::int64_t>(staging.size() / (std::size_t{period_} * blockAlign_))}),
        1, kMostStepsPerPass);
    return WritePeriods(fed, periods * period_, fill, staging);
}

// For a started PCM: its room to write, and what it holds as `queued` (the lead). Its delay gives what
// has been heard. A negative errno when the PCM needs recovering.
int PcmFeeder::MeasureQueue(std::int64_t fed, std::int64_t& queued, std::int64_t& avail) {
    avail = pcm_.Avail();
    if (avail < 0)
        return static_cast<int>(avail);
    // The lead is what the PCM's buffer holds. Its delay can add latency beyond that buffer (a sound
    // server's sink), which is not the feeder's to fill.
    const std::int64_t held = std::clamp<std::int64_t>(buffer_ - avail, 0, queued);
    if (held > 0)
        paced_.store(true);
    std::int64_t delay = 0;
    if (const int err = pcm_.Delay(&delay); err == -EPIPE || err == -ESTRPIPE)
        return err;
    else if (err < 0)
        delay = held;  // no delay this time: what the buffer holds is the best guess
    heard_.store(std::max(heard_.load(), fed - std::clamp<std::int64_t>(delay, 0, queued)));
    queued = held;
    return 0;
}

// How far beyond the lead the feeder is; for a PCM that holds nothing, also beyond real time.
std::int64_t PcmFeeder::FramesBeyondLead(std::int64_t fed, std::int64_t queued, std::int64_t nowNanos) {
    std::int64_t beyond = queued - lead_;
    if (paced_.load())
        return beyond;
    std::int64_t real = 0;
    {
        std::lock_guard lock(baseLock_);
        real = RealFrames(nowNanos);
    }
    if (real > fed + lead_) {
        // Fallen behind real time (a stalled writer): pace from here rather than catch up.
        Rebase(fed, nowNanos);
        real = fed;
    }
    return std::max(beyond, fed - (real + lead_));
}

PcmFeeder::Attempt PcmFeeder::WritePeriods(std::int64_t fed, std::int64_t frames, const Fill& fill,
                                           std::span<std::uint8_t> staging) {
    const auto bytes = static_cast<std::size_t>(frames) * blockAlign_;
    if (!fill(fed, staging.first(bytes)))
        return {Attempt::Kind::Stopped};
    const std::int64_t n = pcm_.Write(staging.data(), static_cast<std::uint32_t>(frames));
    if (n > 0) {
        fed_.store(fed + n);
        return {Attempt::Kind::Wrote};
    }
    if (n < 0 && n != -EAGAIN)
        return {Attempt::Kind::Failed, 0, static_cast<int>(n)};
    return {Attempt::Kind::Full, period_};  // taken nothing: full after all
}

// Starts a prepared PCM that has something queued; a negative errno when it refuses.
int PcmFeeder::StartOnceQueued() {
    if (started_ || fed_.load() <= startFed_)
        return 0;
    if (!pcm_.Prepared()) {
        started_ = true;  // started by itself at its threshold (or failed: the delay will say)
        return 0;
    }
    if (const int err = pcm_.Start(); err < 0)
        return err;
    started_ = true;
    return 0;
}

std::int64_t PcmFeeder::SleepNanosFor(std::int64_t waitFrames) const {
    const std::int64_t longest = std::max<std::int64_t>(2 * NanosFor(period_, rate_), kShortestSleep);
    return std::clamp<std::int64_t>(NanosFor(waitFrames + period_, rate_), kShortestSleep, longest);
}

}  // namespace norvaly::platform
