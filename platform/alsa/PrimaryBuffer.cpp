/*
 * Keeps the last accepted format and reports both cursors as zero, there being no ring to play.
 */
#include "platform/alsa/PrimaryBuffer.h"

namespace norvaly::platform {

HResult PrimaryBuffer::SetFormat(const WaveFormatEx* format) {
    PcmFormat pcm;
    const HResult hr = ReadPcmFormat(format, pcm);
    if (Failed(hr))
        return hr;
    // A refused format leaves the earlier one in place.
    FFormat = pcm;
    return DS_OK;
}

HResult PrimaryBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
    if (play != nullptr)
        *play = 0;
    if (write != nullptr)
        *write = 0;
    return DS_OK;
}

}  // namespace norvaly::platform
