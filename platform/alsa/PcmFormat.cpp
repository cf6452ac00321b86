#include "platform/alsa/PcmFormat.h"

namespace norvaly::platform {

HResult ReadPcmFormat(const WaveFormatEx* format, PcmFormat& pcm) {
    if (format == nullptr)
        return DSERR_INVALIDPARAM;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (format->cbSize < kExtensibleExtraBytes)
            return DSERR_INVALIDPARAM;
        // The caller hands the head of a whole extensible record (cbSize says so).
        const auto* ext = reinterpret_cast<const WaveFormatExtensible*>(format);
        if (ext->SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
            return DSERR_BADFORMAT;
        const std::uint16_t valid = ext->Samples.wValidBitsPerSample;
        if (valid > format->wBitsPerSample)
            return DSERR_BADFORMAT;
    } else if (format->wFormatTag != WAVE_FORMAT_PCM) {
        return DSERR_BADFORMAT;
    }
    const std::uint16_t bits = format->wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return DSERR_BADFORMAT;
    if (format->nChannels < 1 || format->nChannels > kMaxChannels)
        return DSERR_BADFORMAT;
    if (format->nSamplesPerSec < kMinSampleRate || format->nSamplesPerSec > kMaxSampleRate)
        return DSERR_BADFORMAT;
    if (format->nBlockAlign != format->nChannels * bits / 8)
        return DSERR_BADFORMAT;
    pcm.Channels = format->nChannels;
    pcm.SampleRate = format->nSamplesPerSec;
    pcm.BitsPerSample = bits;
    pcm.BlockAlign = format->nBlockAlign;
    return DS_OK;
}

HResult CheckPlayableFormat(std::int32_t channels, std::int32_t sampleRate, std::int32_t bitsPerSample) {
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return DSERR_BADFORMAT;
    if (channels < 1 || channels > kMaxChannels)
        return DSERR_BADFORMAT;
    if (sampleRate < static_cast<std::int64_t>(kMinSampleRate) ||
        sampleRate > static_cast<std::int64_t>(kMaxSampleRate))
        return DSERR_BADFORMAT;
    return DS_OK;
}

}  // namespace norvaly::platform
