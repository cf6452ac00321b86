#pragma once
// The settings values that config.ini holds and the rest of the program reads.
#include <cstdint>
#include <string>

namespace norvaly {

struct Settings {
    std::int32_t PowerOffMinutes = 30;  // 0 = never
    bool ShowTrayIcon = true;
    bool SoundEnabled = false;
    bool LoopSound = false;
    std::string SoundFile;
    std::int32_t VolumeLevel = 0;  // hundredths of a decibel, -2000..0
    // The countdown flag is the settings window's ShowHint property, not a field here.
};

}  // namespace norvaly
