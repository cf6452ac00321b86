#pragma once
// The plain wave-format record of 16-bit stereo PCM at a rate, as sound tests describe their rings.
#include <cstdint>

#include "platform/alsa/WaveFormatRecord.h"

namespace norvaly::test {

inline platform::WaveFormatEx Stereo16Format(std::uint32_t rate) {
    platform::WaveFormatEx f{};
    f.wFormatTag = platform::WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * rate;
    return f;
}

}  // namespace norvaly::test
