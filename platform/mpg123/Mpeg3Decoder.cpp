#include "platform/mpg123/Mpeg3Decoder.h"

#include <algorithm>
#include <array>

#include "platform/mpg123/Mpg123Handle.h"

namespace norvaly::platform {
namespace {

// Input is handed to the decoder in pieces, so that it never holds a second copy of the whole source.
constexpr std::size_t kFeedChunk = 64 * 1024;

}  // namespace

std::optional<WAVEFORMATEX> Mpeg3PcmFormat(const WAVEFORMATEX& source) {
    if (source.wFormatTag != WAVE_FORMAT_MPEGLAYER3 || (source.nChannels != 1 && source.nChannels != 2) ||
        !IsMpegAudioRate(source.nSamplesPerSec)) {
        return std::nullopt;
    }
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = source.nChannels;
    f.nSamplesPerSec = source.nSamplesPerSec;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<std::uint16_t>(source.nChannels * 2);
    f.nAvgBytesPerSec = source.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

bool IsMpegAudioRate(std::uint32_t rate) {
    constexpr std::array<std::uint32_t, 9> rates = {8000,  11025, 12000, 16000, 22050,
                                                    24000, 32000, 44100, 48000};
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::uint64_t MaxMpeg3PcmBytes(std::uint64_t sourceBytes, std::uint32_t rate, std::uint16_t channels) {
    if (!IsMpegAudioRate(rate) || channels == 0) {
        return 0;
    }
    // MPEG-1 (32 kHz and up): 1152 samples a frame; MPEG-2 and 2.5: 576. A free-format stream may use
    // any bit rate, so the bound is the smallest legal frame: the 4-byte header and the side information
    // of a mono frame (17 bytes for MPEG-1, 9 for MPEG-2 and 2.5), all of its audio in the reservoir.
    const bool mpeg1 = rate >= 32000;
    const std::uint64_t samplesPerFrame = mpeg1 ? 1152 : 576;
    const std::uint64_t minFrameBytes = mpeg1 ? 4 + 17 : 4 + 9;
    const std::uint64_t frames = (sourceBytes + minFrameBytes - 1) / minFrameBytes;
    return frames * samplesPerFrame * channels * 2;
}

Mpeg3DecodeResult DecodeMpeg3(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                              std::uint32_t rate, std::uint16_t channels) {
    Mpeg3DecodeResult result;
    // Only the declared rate is decoded, so that the size bound holds.
    const Mpg123Handle h = NewMpg123Handle();
    const int wantedChannels = channels == 1 ? 1 : 2;
    if (!h || !AllowOnlyFormat(*h, static_cast<long>(rate), wantedChannels, MPG123_ENC_SIGNED_16) ||
        mpg123_open_feed(h.get()) != MPG123_OK) {
        return result;
    }
    auto ours = [&] {
        return DecodesFormat(*h, static_cast<long>(rate), wantedChannels, MPG123_ENC_SIGNED_16);
    };
    std::size_t fed = 0;
    bool failed = false;
    int idle = 0;  // successive turns that neither decoded nor asked for input
    while (!failed && result.produced < destination.size() && idle < 64) {
        // Decode what the decoder holds; when it wants more, feed the next piece.
        std::size_t done = 0;
        const int rc = mpg123_read(h.get(), destination.data() + result.produced,
                                   destination.size() - result.produced, &done);
        result.produced += done;
        if (done > 0) {
            result.decodedAny = true;
        }
        if (rc == MPG123_NEW_FORMAT && !ours()) {
            break;  // a frame of another format: the data ends here
        }
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            idle = done > 0 ? 0 : idle + 1;
            continue;
        }
        idle = 0;
        if (rc != MPG123_NEED_MORE) {
            failed = true;  // a decoding error, or a frame of another format: the data ends here
            break;
        }
        if (fed == source.size()) {
            break;
        }
        const std::size_t n = std::min(kFeedChunk, source.size() - fed);
        if (mpg123_feed(h.get(), source.data() + fed, n) != MPG123_OK) {
            break;
        }
        fed += n;
    }
    return result;
}

}  // namespace norvaly::platform
