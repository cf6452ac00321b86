#include "platform/mpg123/PcmMediaProps.h"

#include <cstring>

namespace norvaly::platform {

WAVEFORMATEX PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = 0;
    return f;
}

HRESULT PcmMediaProps::GetMediaType(WM_MEDIA_TYPE* type, std::uint32_t* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    constexpr std::uint32_t needed = sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX);
    if (type == nullptr) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) {
        *size = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    auto* block = reinterpret_cast<std::uint8_t*>(type);
    WM_MEDIA_TYPE mt{};
    mt.majortype = WMMEDIATYPE_Audio;
    mt.subtype = WMMEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = 1;
    mt.bTemporalCompression = 0;
    mt.lSampleSize = format_.nBlockAlign;
    mt.formattype = WMFORMAT_WaveFormatEx;
    mt.pUnk = nullptr;
    mt.cbFormat = sizeof(WAVEFORMATEX);
    mt.pbFormat = block + sizeof(WM_MEDIA_TYPE);
    std::memcpy(block, &mt, sizeof mt);
    std::memcpy(block + sizeof(WM_MEDIA_TYPE), &format_, sizeof format_);
    *size = needed;
    return S_OK;
}

}  // namespace norvaly::platform
