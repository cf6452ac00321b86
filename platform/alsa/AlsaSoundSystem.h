#pragma once
// The sound system of the program: ALSA playback PCMs.
//
// Enumerate lists the default PCM first (reported without an id), then every playback PCM that ALSA's
// name hints give, each with an id derived from its name (the same name gives the same id in every run).
// Create opens the PCM without blocking; when there is no card, no such PCM or the PCM is busy it returns
// a failure code. A device makes one ring at a time, opened in the ring's own sample format, channel
// count and rate (a plug PCM such as the default converts where the hardware needs it).
#include <string>

#include "platform/alsa/SoundDevice.h"

namespace norvaly::platform {

class AlsaSoundSystem final : public SoundSystem {
  public:
    static constexpr WindowHandle kDesktopWindow = 1;
    static constexpr const char* kDefaultDescription = "Default sound device";

    AlsaSoundSystem();

    HResult Enumerate(const EnumerateCallback& callback) override;
    HResult Create(const Guid* id, std::unique_ptr<SoundDevice>& device) override;
    WindowHandle GetDesktopWindow() override { return kDesktopWindow; }
    bool QueryPerformanceFrequency(std::int64_t* frequency) override;
    bool QueryPerformanceCounter(std::int64_t* counter) override;

    // The id Enumerate reports for a PCM name; never all zero.
    static Guid IdForName(const std::string& name);
};

}  // namespace norvaly::platform
