#include "platform/mpg123/Acm.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "platform/mpg123/Mpeg3Decoder.h"

struct norvaly::platform::AcmStream {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
};

namespace norvaly::platform {
namespace {

// Open streams by handle, so that a handle that is not (or no longer) open is refused, not followed.
class StreamTable {
  public:
    HACMSTREAM Add(std::unique_ptr<AcmStream> stream) {
        const std::lock_guard lock(mutex_);
        HACMSTREAM handle = stream.get();
        streams_.emplace(handle, std::move(stream));
        return handle;
    }
    // A copy of the stream's settings; false for an unknown handle.
    bool Find(HACMSTREAM handle, AcmStream* out) {
        const std::lock_guard lock(mutex_);
        const auto it = streams_.find(handle);
        if (it == streams_.end()) {
            return false;
        }
        *out = *it->second;
        return true;
    }
    bool Remove(HACMSTREAM handle) {
        const std::lock_guard lock(mutex_);
        return streams_.erase(handle) == 1;
    }

  private:
    std::mutex mutex_;
    std::map<HACMSTREAM, std::unique_ptr<AcmStream>> streams_;
};

StreamTable& Streams() {
    static StreamTable table;
    return table;
}

bool IsMpeg3Source(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_MPEGLAYER3 && (f.nChannels == 1 || f.nChannels == 2) &&
           IsMpegAudioRate(f.nSamplesPerSec);
}

WAVEFORMATEX PcmFor(const WAVEFORMATEX& source) {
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

// Only the 18 bytes of the base format are read: the codec needs nothing from the extension, and the
// caller's block may be shorter than the extension size it claims.
WAVEFORMATEX ReadFormat(const WAVEFORMATEX* f) {
    WAVEFORMATEX copy{};
    std::memcpy(&copy, f, sizeof copy);
    return copy;
}

bool HeaderUsable(const ACMSTREAMHEADER* h) {
    return h != nullptr && h->cbStruct == ACMSTREAMHEADER_CBSTRUCT && h->pbSrc != nullptr &&
           h->cbSrcLength > 0 && (h->pbDst != nullptr || h->cbDstLength == 0);
}

}  // namespace

MMRESULT acmMetrics(HACMOBJ object, std::uint32_t metric, void* out) {
    if (out == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) {
        return MMSYSERR_NOTSUPPORTED;
    }
    if (object != nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    const std::uint32_t size = sizeof(MPEGLAYER3WAVEFORMAT);
    std::memcpy(out, &size, sizeof size);
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          std::uint32_t destinationSize, std::uint32_t flags) {
    constexpr std::uint32_t known = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                    ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    if (driver != nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (source == nullptr || destination == nullptr || destinationSize < 16) {
        return MMSYSERR_INVALPARAM;
    }
    if ((flags & ~known) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    const WAVEFORMATEX src = ReadFormat(source);
    if (!IsMpeg3Source(src)) {
        return ACMERR_NOTPOSSIBLE;
    }
    WAVEFORMATEX wanted{};
    std::memcpy(&wanted, destination, std::min<std::size_t>(destinationSize, sizeof wanted));
    const WAVEFORMATEX pcm = PcmFor(src);
    if (((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && wanted.wFormatTag != pcm.wFormatTag) ||
        ((flags & ACM_FORMATSUGGESTF_NCHANNELS) != 0 && wanted.nChannels != pcm.nChannels) ||
        ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) != 0 && wanted.nSamplesPerSec != pcm.nSamplesPerSec) ||
        ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != 0 && wanted.wBitsPerSample != pcm.wBitsPerSample)) {
        return ACMERR_NOTPOSSIBLE;
    }
    std::memcpy(destination, &pcm, std::min<std::size_t>(destinationSize, sizeof pcm));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) {
    (void)callback;
    (void)instance;
    if (stream != nullptr) {
        *stream = nullptr;
    }
    if (driver != nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (source == nullptr || destination == nullptr ||
        (stream == nullptr && (flags & ACM_STREAMOPENF_QUERY) == 0)) {
        return MMSYSERR_INVALPARAM;
    }
    if ((flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) != 0) {
        return MMSYSERR_INVALFLAG;  // no asynchronous conversion
    }
    if (filter != nullptr) {
        return MMSYSERR_NOTSUPPORTED;
    }
    const WAVEFORMATEX src = ReadFormat(source);
    const WAVEFORMATEX dst = ReadFormat(destination);
    const WAVEFORMATEX pcm = PcmFor(src);
    if (!IsMpeg3Source(src) || dst.wFormatTag != WAVE_FORMAT_PCM || dst.nChannels != pcm.nChannels ||
        dst.nSamplesPerSec != pcm.nSamplesPerSec || dst.wBitsPerSample != 16 ||
        dst.nBlockAlign != pcm.nBlockAlign) {
        return ACMERR_NOTPOSSIBLE;
    }
    if ((flags & ACM_STREAMOPENF_QUERY) != 0) {
        return MMSYSERR_NOERROR;
    }
    auto s = std::make_unique<AcmStream>();
    s->rate = src.nSamplesPerSec;
    s->channels = src.nChannels;
    *stream = Streams().Add(std::move(s));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, std::uint32_t input, std::uint32_t* output, std::uint32_t flags) {
    AcmStream s;
    if (!Streams().Find(stream, &s)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (output == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    std::uint64_t size = 0;
    if (flags == ACM_STREAMSIZEF_SOURCE) {
        size = MaxMpeg3PcmBytes(input, s.rate, s.channels);
    } else if (flags == ACM_STREAMSIZEF_DESTINATION) {
        // Source for `input` PCM bytes: whole frames at the largest frame size (320 kbit/s, padded).
        const bool mpeg1 = s.rate >= 32000;
        const std::uint64_t frameBytes = mpeg1 ? 144ull * 320000 / s.rate + 1 : 72ull * 160000 / s.rate + 1;
        const std::uint64_t framePcm = (mpeg1 ? 1152ull : 576ull) * s.channels * 2;
        size = (input + framePcm - 1) / framePcm * frameBytes;
    } else {
        return MMSYSERR_INVALFLAG;
    }
    if (size == 0 && input > 0) {
        return ACMERR_NOTPOSSIBLE;
    }
    // A PCM WAV holds at most 4 GiB; beyond that the conversion stops where the destination ends.
    *output =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags) {
    AcmStream s;
    if (!Streams().Find(stream, &s)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (flags != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if (!HeaderUsable(header)) {
        return MMSYSERR_INVALPARAM;
    }
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags) {
    AcmStream s;
    if (!Streams().Find(stream, &s)) {
        return MMSYSERR_INVALHANDLE;
    }
    constexpr std::uint32_t known =
        ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
    if ((flags & ~known) != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if (!HeaderUsable(header)) {
        return MMSYSERR_INVALPARAM;
    }
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) {
        return ACMERR_UNPREPARED;
    }
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    const Mpeg3DecodeResult r =
        DecodeMpeg3(std::span<const std::uint8_t>(header->pbSrc, header->cbSrcLength),
                    std::span<std::uint8_t>(header->pbDst, header->cbDstLength), s.rate, s.channels);
    if (!r.decodedAny) {
        header->cbSrcLengthUsed = 0;
        header->cbDstLengthUsed = 0;
        return ACMERR_NOTPOSSIBLE;
    }
    header->cbSrcLengthUsed = header->cbSrcLength;
    header->cbDstLengthUsed = static_cast<std::uint32_t>(r.produced);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags) {
    AcmStream s;
    if (!Streams().Find(stream, &s)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (flags != 0) {
        return MMSYSERR_INVALFLAG;
    }
    if (header == nullptr || header->cbStruct != ACMSTREAMHEADER_CBSTRUCT) {
        return MMSYSERR_INVALPARAM;
    }
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) {
        return ACMERR_UNPREPARED;
    }
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, std::uint32_t flags) {
    if (flags != 0) {
        return MMSYSERR_INVALFLAG;
    }
    return Streams().Remove(stream) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

}  // namespace norvaly::platform
