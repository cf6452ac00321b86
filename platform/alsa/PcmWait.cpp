#include "platform/alsa/PcmWait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace norvaly::platform {
namespace {

// Without an eventfd a stop is seen only when a wait ends: keep waits this short then.
constexpr std::int64_t kLongestBlindWait = 20'000'000;

}  // namespace

PcmWait::PcmWait(snd_pcm_t* pcm) : pcm_(pcm), stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PcmWait::~PcmWait() {
    if (stopFd_ >= 0)
        close(stopFd_);
}

void PcmWait::notify_all() {
    if (stopFd_ < 0)
        return;
    const std::uint64_t one = 1;
    // Only fails when the counter is full, which still wakes the waiter.
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
}

void PcmWait::Reset() {
    if (stopFd_ < 0)
        return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(stopFd_, &count, sizeof count);
}

PcmWait::Woken PcmWait::Wait(std::int64_t nanos, bool watchPcm) {
    if (stopFd_ < 0)
        nanos = std::min(nanos, kLongestBlindWait);
    fds_.assign(1, pollfd{stopFd_, POLLIN, 0});
    int pcmCount = 0;
    if (watchPcm && pcm_ != nullptr) {
        pcmCount = std::max(snd_pcm_poll_descriptors_count(pcm_), 0);
        fds_.resize(1 + static_cast<std::size_t>(pcmCount));
        pcmCount =
            std::max(snd_pcm_poll_descriptors(pcm_, fds_.data() + 1, static_cast<unsigned>(pcmCount)), 0);
        fds_.resize(1 + static_cast<std::size_t>(pcmCount));
    }
    const int timeoutMs =
        static_cast<int>(std::clamp<std::int64_t>((nanos + 999'999) / 1'000'000, 0, 60'000));
    const int ready = poll(fds_.data(), fds_.size(), timeoutMs);
    if (ready <= 0)
        return Woken::Timeout;  // also EINTR: the caller looks again
    if ((fds_[0].revents & POLLIN) != 0)
        return Woken::Stop;
    if (pcmCount == 0)
        return Woken::Timeout;
    // The plugin's own view of the descriptors (it may clear its wake-up signal here).
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm_, fds_.data() + 1, static_cast<unsigned>(pcmCount), &revents);
    return Woken::Pcm;
}

}  // namespace norvaly::platform
