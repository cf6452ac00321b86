#pragma once
// The wave format block that the sound devices, the media reader and the format conversion all speak:
// WAVEFORMATEX, laid out byte for byte as in a WAV file's "fmt " chunk, and the tags more than one
// layer names. One definition, so that a file using several layers sees a single type.
#include <cstdint>

namespace norvaly::platform {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;  // bytes of format data that follow this header
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

}  // namespace norvaly::platform
