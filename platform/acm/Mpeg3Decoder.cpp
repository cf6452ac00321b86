#include "platform/acm/Mpeg3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace norvaly::platform {
namespace {

// Input is handed to the decoder in pieces, so that it never holds a second copy of the whole source.
constexpr std::size_t kFeedChunk = 64 * 1024;

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

}  // namespace

bool IsMpegAudioRate(std::uint32_t rate) {
    constexpr std::array<std::uint32_t, 9> rates = {8000,  11025, 12000, 16000, 22050,
                                                    24000, 32000, 44100, 48000};
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::uint64_t MaxMpeg3PcmBytes(std::uint64_t sourceBytes, std::uint32_t rate, std::uint16_t channels) {
    if (!IsMpegAudioRate(rate) || channels == 0) {
        return 0;
    }
    // MPEG-1 (32 kHz and up): 1152 samples a frame, 32 kbit/s at least, 144 * bitrate / rate bytes.
    // MPEG-2 and 2.5: 576 samples a frame, 8 kbit/s at least, 72 * bitrate / rate bytes.
    const bool mpeg1 = rate >= 32000;
    const std::uint64_t samplesPerFrame = mpeg1 ? 1152 : 576;
    const std::uint64_t minFrameBytes = mpeg1 ? 144ull * 32000 / rate : 72ull * 8000 / rate;
    const std::uint64_t frames = (sourceBytes + minFrameBytes - 1) / minFrameBytes;
    return frames * samplesPerFrame * channels * 2;
}

Mpeg3DecodeResult DecodeMpeg3(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                              std::uint32_t rate, std::uint16_t channels) {
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });

    Mpeg3DecodeResult result;
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> h(mpg123_new(nullptr, &err));
    if (!h) {
        return result;
    }
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Only the declared rate, so that the size bound holds: no resampling of frames of another rate.
    mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    mpg123_format_none(h.get());
    if (mpg123_format(h.get(), static_cast<long>(rate), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(h.get()) != MPG123_OK) {
        return result;
    }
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
