/*
 * Decides which integer PCM formats are accepted, from a wave-format record or from three bare
 * numbers. The record path first settles the format tag, then checks sample size, channels, rate
 * and block size, and fills the result only at the end. The bare path applies the same limits
 * without a block size.
 */
#include "platform/alsa/PcmFormat.h"

namespace norvaly::platform {

SoundError ReadPcmFormat(const WaveFormatEx* format, PcmFormat& pcm) {
    if (format == nullptr)
        return SoundError::InvalidArgument;
    if (format->wFormatTag == kExtensibleFormatTag) {
        // Checked before the cast pointer is used, since SubFormat lies past the end of a plain
        // record.
        if (format->cbSize < kExtensibleExtraBytes)
            return SoundError::InvalidArgument;
        // The caller hands the head of a whole extensible record (cbSize says so).
        const auto* ext = reinterpret_cast<const WaveFormatExtensible*>(format);
        if (ext->SubFormat != kPcmSubFormat)
            return SoundError::BadFormat;
        const std::uint16_t valid = ext->Samples.wValidBitsPerSample;
        // Fewer valid bits than the container are accepted: 24 in 32 passes and is reported as 32
        // bits.
        if (valid > format->wBitsPerSample)
            return SoundError::BadFormat;
    } else if (format->wFormatTag != WAVE_FORMAT_PCM) {
        return SoundError::BadFormat;
    }
    const std::uint16_t bits = format->wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return SoundError::BadFormat;
    if (format->nChannels < 1 || format->nChannels > kMaxChannels)
        return SoundError::BadFormat;
    if (format->nSamplesPerSec < kMinSampleRate || format->nSamplesPerSec > kMaxSampleRate)
        return SoundError::BadFormat;
    // Stereo at 24 bits needs 2 * 24 / 8 = 6 bytes per frame.
    if (format->nBlockAlign != format->nChannels * bits / 8)
        return SoundError::BadFormat;
    // Written only once every check has passed, so a refusal leaves the caller's pcm untouched.
    pcm.Channels = format->nChannels;
    pcm.SampleRate = format->nSamplesPerSec;
    pcm.BitsPerSample = bits;
    pcm.BlockAlign = format->nBlockAlign;
    return SoundError::None;
}

SoundError CheckPlayableFormat(std::int32_t channels, std::int32_t sampleRate, std::int32_t bitsPerSample) {
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return SoundError::BadFormat;
    if (channels < 1 || channels > kMaxChannels)
        return SoundError::BadFormat;
    // Widening keeps the comparison signed, so a negative rate counts as below the minimum.
    if (sampleRate < static_cast<std::int64_t>(kMinSampleRate) ||
        sampleRate > static_cast<std::int64_t>(kMaxSampleRate))
        return SoundError::BadFormat;
    return SoundError::None;
}

}  // namespace norvaly::platform
