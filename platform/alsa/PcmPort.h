#pragma once
// The calls a ring's feeder makes on a playback PCM, so that its pacing can run against ALSA or against
// a simulated device. Results follow ALSA: a count or 0 on success, a negative errno on failure.
#include <cstdint>

namespace norvaly::platform {

class PcmPort {
  public:
    virtual ~PcmPort() = default;

    virtual int Prepare() = 0;
    virtual int Start() = 0;
    virtual int Drop() = 0;
    // Prepared and not started (a PCM may start by itself once its start threshold is reached).
    virtual bool Prepared() = 0;
    // The buffer's size in frames, once configured.
    virtual std::int64_t BufferFrames() = 0;
    // Frames that can be written now (snd_pcm_avail_update).
    virtual std::int64_t Avail() = 0;
    // Frames written but not yet heard (snd_pcm_delay).
    virtual int Delay(std::int64_t* frames) = 0;
    // Frames taken from data (snd_pcm_writei).
    virtual std::int64_t Write(const void* data, std::uint32_t frames) = 0;
    // Brings the PCM back after an underrun or a suspend; fails for anything else (snd_pcm_recover).
    virtual int Recover(int err) = 0;
};

}  // namespace norvaly::platform
