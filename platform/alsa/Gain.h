#pragma once
// Volume as gain on integer PCM samples, for devices that have no mixer of their own.
#include <cstdint>
#include <span>

namespace norvaly::platform {

// Gain in 1/65536 steps for a volume in hundredths of a decibel: 65536 at 0, 0 at kMinVolume.
std::uint32_t VolumeToGainQ16(std::int32_t volume);

// Writes in's samples, scaled by gainQ16, to out (same size). 8-bit samples are unsigned around 128,
// wider ones signed little-endian. At full gain the bytes are copied unchanged. in and out may be the
// same memory.
void ApplyGain(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint16_t bitsPerSample,
               std::uint32_t gainQ16);

}  // namespace norvaly::platform
