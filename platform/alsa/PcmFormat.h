#pragma once
// The integer PCM formats a ring can hold, read from a plain or extensible wave-format record.
#include <cstdint>

#include "platform/alsa/SoundError.h"
#include "platform/alsa/WaveFormatRecord.h"

namespace norvaly::platform {

struct PcmFormat {
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint16_t BitsPerSample = 0;  // container size: 8, 16, 24 or 32
    std::uint16_t BlockAlign = 0;     // bytes per frame

    std::uint32_t BytesPerSecond() const { return BlockAlign * SampleRate; }
};

// The formats the device layer plays: ALSA's rate plugin takes 4000-768000 Hz and PulseAudio at most
// 384000 Hz; below 1000 Hz nothing is meant to be heard.
inline constexpr std::uint32_t kMinSampleRate = 1000;
inline constexpr std::uint32_t kMaxSampleRate = 384000;
inline constexpr std::uint16_t kMaxChannels = 8;

// None and the format for integer PCM of 8 (unsigned), 16, 24 or 32 bits, 1 to 8 channels, with a
// consistent block size; InvalidArgument for a missing or truncated record, BadFormat for anything
// else. An extensible record must carry the PCM sub-format; its channel mask is not used and a
// valid-bits count of 0 means the full container.
SoundError ReadPcmFormat(const WaveFormatEx* format, PcmFormat& pcm);

// None when a ring can be made for integer PCM with these numbers, else the BadFormat that making it
// would give: for callers that size their own buffers from the format first.
SoundError CheckPlayableFormat(std::int32_t channels, std::int32_t sampleRate, std::int32_t bitsPerSample);

}  // namespace norvaly::platform
