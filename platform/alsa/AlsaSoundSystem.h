#pragma once
// The sound system of the program: ALSA playback PCMs.
//
// Enumerate lists the default PCM first (reported without an id), then every playback PCM that ALSA's
// name hints give, each with an id derived from its name (the same name gives the same id in every run).
// Open opens the PCM without blocking; when there is no card, no such PCM or the PCM is busy it returns
// a failure code. A device makes one ring at a time, opened in the ring's own sample format, channel
// count and rate (a plug PCM such as the default converts where the hardware needs it).
#include <string>

#include "platform/alsa/SoundSystem.h"

namespace norvaly::platform {

class AlsaSoundSystem final : public SoundSystem {
  public:
    static constexpr const char* kDefaultDescription = "Default sound device";

    AlsaSoundSystem();

    SoundError Enumerate(const EnumerateCallback& callback) override;
    SoundError Open(const Guid* id, std::unique_ptr<PlaybackDevice>& device) override;
    bool CounterFrequency(std::int64_t* frequency) override;
    bool ReadCounter(std::int64_t* counter) override;

    // The id Enumerate reports for a PCM name; never all zero.
    static Guid IdForName(const std::string& name);
};

}  // namespace norvaly::platform
