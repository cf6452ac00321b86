#pragma once
// Where a ring's feeder sleeps: until its PCM has room to refill (the PCM's poll descriptors, which
// report readiness at the PCM's avail_min), until a stop is asked for, or until a timeout. One wake-up
// per refill instead of one per timer tick.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdint>
#include <vector>

namespace norvaly::platform {

class PcmWait {
  public:
    explicit PcmWait(snd_pcm_t* pcm);
    ~PcmWait();
    PcmWait(const PcmWait&) = delete;
    PcmWait& operator=(const PcmWait&) = delete;

    // Ends the current or next Wait (named as StopOrLeaveWorker calls it). Any thread.
    void notify_all();
    // Forgets a notify_all, before a new feeder starts.
    void Reset();

    enum class Woken { Timeout, Pcm, Stop };
    // Waits up to nanos; with watchPcm also for the PCM to have room.
    Woken Wait(std::int64_t nanos, bool watchPcm);

  private:
    snd_pcm_t* pcm_;
    int stopFd_;  // an eventfd; -1 when none could be made (waits are then kept short)
    std::vector<pollfd> fds_;
};

}  // namespace norvaly::platform
