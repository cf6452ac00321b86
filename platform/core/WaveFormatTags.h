#pragma once
// Wave format tags that more than one layer names (the sound devices and the format conversion), kept
// in one place so that a file using both layers sees a single definition.
#include <cstdint>

namespace norvaly::platform {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;

}  // namespace norvaly::platform
