#pragma once
// MPEG Layer-3 in WAV: a whole buffer of MPEG audio frames decoded by libmpg123 in feed mode to 16-bit
// PCM at a fixed rate and channel count.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/mpg123/WaveFormat.h"

namespace norvaly::platform {

// The PCM format MPEG Layer-3 audio of this format converts to: 16 bits at the source's rate and
// channels. None for anything but mono or stereo Layer-3 at an MPEG rate.
std::optional<WAVEFORMATEX> Mpeg3PcmFormat(const WAVEFORMATEX& source);

// The nine sample rates of MPEG-1, MPEG-2 and MPEG-2.5 audio.
bool IsMpegAudioRate(std::uint32_t rate);

// The most PCM bytes that `sourceBytes` of standard (not free-format) Layer-3 frames at `rate` can
// decode to: every frame at the lowest bit rate of its MPEG version.
std::uint64_t MaxMpeg3PcmBytes(std::uint64_t sourceBytes, std::uint32_t rate, std::uint16_t channels);

struct Mpeg3DecodeResult {
    std::size_t produced = 0;  // PCM bytes written
    bool decodedAny = false;   // at least one frame was found and decoded
};

// Decodes `source` into `destination`, stopping when either ends or the data cannot be decoded further.
// Frames of another rate are not decoded (no resampling); channels are mixed or doubled to `channels`.
Mpeg3DecodeResult DecodeMpeg3(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                              std::uint32_t rate, std::uint16_t channels);

}  // namespace norvaly::platform
