#pragma once
// The MPEG Layer-3 extension of the wave format block, laid out byte for byte as in a WAV file's
// "fmt " chunk.
#include <cstdint>

#include "platform/core/WaveFormat.h"

namespace norvaly::platform {

constexpr std::uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;

#pragma pack(push, 1)
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    std::uint16_t wID;
    std::uint32_t fdwFlags;
    std::uint16_t nBlockSize;
    std::uint16_t nFramesPerBlock;
    std::uint16_t nCodecDelay;
};
#pragma pack(pop)

static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

}  // namespace norvaly::platform
