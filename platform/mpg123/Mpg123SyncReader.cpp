/*
 * Offers MP3 audio through two COM interfaces on one object: IWMSyncReader for samples and
 * IWMHeaderInfo for tags and duration. OpenStream keeps the stream and builds an Mp3Decoding; a
 * set stream_ is the open state that the other methods test, many of them through CheckOutput.
 * Choices of format, discrete output and range go to the decoder, and GetNextSample has them
 * applied by Prepare before it sizes a buffer, decodes and describes the sample. Results are
 * HRESULT codes, and a null pointer that is required gives E_POINTER before the state is looked
 * at.
 */
#include "platform/mpg123/Mpg123SyncReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mpg123/Mp3Decoding.h"
#include "platform/mpg123/PcmMediaProps.h"
#include "platform/mpg123/SampleBuffer.h"

namespace norvaly::platform {
namespace {

constexpr std::uint16_t kStreamNumber = 1;
constexpr std::uint64_t kHundredNsPerSecond = 10'000'000;
// Bit depths offered, in this order; the last two only with discrete output on.
constexpr std::array<std::uint16_t, 4> kOfferedBits = {8, 16, 24, 32};
constexpr std::size_t kPlainFormats = 2;
// Decoded frames per sample: four MPEG-1 Layer III frames.
constexpr std::size_t kFramesPerSample = 4 * 1152;

// Keeps a finished range apart from broken data. NS_E_NO_MORE_SAMPLES is itself a failure code, so
// the FAILED tests in GetNextSample stop at the end of the range too.
HRESULT AsResult(Mp3Decoding::Outcome outcome) {
    switch (outcome) {
        case Mp3Decoding::Outcome::Decoded:
            return S_OK;
        case Mp3Decoding::Outcome::End:
            return NS_E_NO_MORE_SAMPLES;
        case Mp3Decoding::Outcome::Failed:
            break;
    }
    return E_FAIL;
}

class Mpg123SyncReader final : public ComObject<IWMSyncReader, IWMHeaderInfo> {
  public:
    Mpg123SyncReader() = default;
    ~Mpg123SyncReader() override { Close(); }

    // --- IWMSyncReader

    HRESULT OpenStream(IStream* stream) override {
        if (stream == nullptr) {
            return E_POINTER;
        }
        if (stream_) {
            return E_UNEXPECTED;
        }
        // Asked before any member is set, so a failure here leaves the reader closed and ready for
        // another OpenStream.
        STATSTG stat{};
        if (FAILED(stream->Stat(&stat, 0))) {
            return E_FAIL;
        }
        stream_ = ComPtr<IStream>(stream);
        decoding_ = std::make_unique<Mp3Decoding>();
        if (!decoding_->Open(*stream, stat.cbSize)) {
            // Clears stream_ as well; otherwise the reader would count as open and refuse the next
            // OpenStream with E_UNEXPECTED.
            Close();
            return NS_E_UNRECOGNIZED_STREAM_TYPE;
        }
        rate_ = decoding_->Rate();
        channels_ = decoding_->Channels();
        texts_ = decoding_->Tags();
        lengthFrames_ = decoding_->ScanLength();
        discrete_ = false;
        return S_OK;
    }

    HRESULT Close() override {
        // The decoder goes before the stream it works over. Closing twice, or without having
        // opened, does no harm, as resetting an empty member changes nothing.
        decoding_.reset();
        stream_.Reset();
        texts_.clear();
        lengthFrames_ = -1;
        rate_ = 0;
        channels_ = 0;
        return S_OK;
    }

    HRESULT GetOutputCount(std::uint32_t* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        if (!stream_) {
            return E_UNEXPECTED;
        }
        *count = 1;
        return S_OK;
    }

    // A new object is made at each call from the depth now chosen; altering it changes nothing in
    // the reader until it is given to SetOutputProps.
    HRESULT GetOutputProps(std::uint32_t output, ComPtr<IWMOutputMediaProps>* props) override {
        if (props == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        *props = MakeCom<PcmMediaProps>(PcmFormat(channels_, rate_, decoding_->Bits()));
        return S_OK;
    }

    HRESULT SetOutputProps(std::uint32_t output, IWMOutputMediaProps* props) override {
        if (props == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        // The first call passes no block and asks only for the size, the second fills a block of
        // that size. A size below WM_MEDIA_TYPE could not hold the fields read next.
        std::uint32_t size = 0;
        if (FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) {
            return E_INVALIDARG;
        }
        // Owns the memory that type points into, so it has to live until the format has been
        // copied out.
        const auto block = std::make_unique<std::byte[]>(size);
        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.get());
        if (FAILED(props->GetMediaType(type, &size))) {
            return E_INVALIDARG;
        }
        // The first 16 bytes of a WAVEFORMATEX reach through wBitsPerSample and leave out only
        // cbSize, so they hold each field compared below.
        if (!(type->majortype == WMMEDIATYPE_Audio) || !(type->formattype == WMFORMAT_WaveFormatEx) ||
            type->pbFormat == nullptr || type->cbFormat < 16) {
            return NS_E_INVALID_OUTPUT_FORMAT;
        }
        WAVEFORMATEX f{};
        // Copies no more than fits in f. A 16-byte format leaves cbSize at the zero set above, and
        // extra bytes after the structure are ignored.
        std::memcpy(&f, type->pbFormat, std::min<std::size_t>(type->cbFormat, sizeof f));
        const std::size_t offered = discrete_ ? kOfferedBits.size() : kPlainFormats;
        // Only the first `offered` entries are searched, so 24 bits is refused until
        // EnableDiscreteOutput is on.
        const bool bitsOffered = std::find(kOfferedBits.begin(), kOfferedBits.begin() + offered,
                                           f.wBitsPerSample) != kOfferedBits.begin() + offered;
        // The rate and channels cannot be changed, only the depth. For stereo at 16 bits the block
        // size must be 2 * 16 / 8 = 4.
        if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels != channels_ || f.nSamplesPerSec != rate_ ||
            !bitsOffered || f.nBlockAlign != channels_ * f.wBitsPerSample / 8) {
            return NS_E_INVALID_OUTPUT_FORMAT;
        }
        decoding_->SetBits(f.wBitsPerSample);
        return S_OK;
    }

    HRESULT GetOutputFormatCount(std::uint32_t output, std::uint32_t* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        *count = static_cast<std::uint32_t>(discrete_ ? kOfferedBits.size() : kPlainFormats);
        return S_OK;
    }

    HRESULT GetOutputFormat(std::uint32_t output, std::uint32_t format,
                            ComPtr<IWMOutputMediaProps>* props) override {
        if (props == nullptr) {
            return E_POINTER;
        }
        // GetOutputFormatCount also checks the state and the output number, and keeps the valid
        // indices in step with the count: 0 and 1, or 0 to 3 with discrete output on.
        std::uint32_t count = 0;
        if (const HRESULT hr = GetOutputFormatCount(output, &count); FAILED(hr)) {
            return hr;
        }
        if (format >= count) {
            return E_INVALIDARG;
        }
        *props = MakeCom<PcmMediaProps>(PcmFormat(channels_, rate_, kOfferedBits[format]));
        return S_OK;
    }

    HRESULT SetOutputSetting(std::uint32_t output, const char16_t* name, WMT_ATTR_DATATYPE type,
                             const std::uint8_t* value, std::uint16_t length) override {
        if (name == nullptr || value == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        const std::u16string_view setting(name);
        std::uint32_t v = 0;
        // A WMT_TYPE_BOOL value takes 4 bytes. The size is tested before the name, so a wrong size
        // and an unknown setting give the same error.
        if (length != 4) {
            return E_INVALIDARG;
        }
        // Copied instead of read through a cast, because a byte pointer need not be aligned for a
        // 32-bit read.
        std::memcpy(&v, value, 4);
        if (setting == u"EnableDiscreteOutput" && type == WMT_TYPE_BOOL) {
            discrete_ = v != 0;
            // Without discrete output the deeper formats are off the list, so 24 or 32 bits goes
            // back to 16 and GetOutputProps never reports a depth that is not offered.
            if (!discrete_ && decoding_->Bits() > 16) {
                decoding_->SetBits(16);
            }
            return S_OK;
        }
        return E_INVALIDARG;
    }

    HRESULT GetStreamNumberForOutput(std::uint32_t output, std::uint16_t* stream) override {
        if (stream == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        *stream = kStreamNumber;
        return S_OK;
    }

    HRESULT SetReadStreamSamples(std::uint16_t stream, bool compressed) override {
        if (!stream_) {
            return E_UNEXPECTED;
        }
        if (stream != kStreamNumber) {
            return E_INVALIDARG;
        }
        // Samples are delivered decoded, so asking for that succeeds and changes nothing, while
        // compressed delivery is not available.
        return compressed ? E_NOTIMPL : S_OK;
    }

    HRESULT GetNextSample(std::uint16_t stream, ComPtr<INSSBuffer>* sample, std::uint64_t* sampleTime,
                          std::uint64_t* sampleDuration, std::uint32_t* flags, std::uint32_t* output,
                          std::uint16_t* streamOut) override {
        if (sample == nullptr) {
            return E_POINTER;
        }
        // Emptied first, so that a failure further down leaves the caller with null and not with
        // the sample of an earlier call.
        sample->Reset();
        if (!stream_) {
            return E_UNEXPECTED;
        }
        if (stream != kStreamNumber) {
            return E_INVALIDARG;
        }
        // Has to precede FramesLeft and NextFrame, since a range set by SetRange becomes the
        // decoder's position only here.
        if (const HRESULT hr = AsResult(decoding_->Prepare()); FAILED(hr)) {
            return hr;
        }
        const std::size_t frameBytes = static_cast<std::size_t>(channels_) * decoding_->Bits() / 8;
        // A full sample of 16-bit stereo is 4608 frames of 4 bytes, 18432 bytes; near the end of
        // the range it is shorter.
        const std::size_t frames = decoding_->FramesLeft(kFramesPerSample);
        if (frames == 0) {
            return NS_E_NO_MORE_SAMPLES;
        }
        // Kept now for the sample time, because Decode advances NextFrame.
        const std::uint64_t first = decoding_->NextFrame();
        auto buffer = MakeCom<SampleBuffer>(frames * frameBytes);
        std::size_t done = 0;
        if (const HRESULT hr = AsResult(decoding_->Decode(buffer->Data(), frames * frameBytes, done));
            FAILED(hr)) {
            return hr;
        }
        // Whole frames only. If 10000 bytes come out at 4 bytes a frame, 2500 frames are
        // delivered, and Describe works out the duration from these and not from the frames asked
        // for.
        const std::size_t delivered = done / frameBytes;
        buffer->SetLength(static_cast<std::uint32_t>(delivered * frameBytes));
        Describe(first, delivered, sampleTime, sampleDuration, flags, output, streamOut);
        *sample = buffer;
        return S_OK;
    }

    HRESULT SetRange(std::uint64_t start, std::int64_t duration) override {
        if (!stream_) {
            return E_UNEXPECTED;
        }
        if (duration < 0) {
            return E_INVALIDARG;
        }
        const std::uint64_t first = HundredNsToFrames(start);
        std::optional<std::uint64_t> end;
        // Zero means no end, so `end` stays empty and reading runs on to the end of the audio.
        if (duration > 0) {
            end = first + HundredNsToFrames(static_cast<std::uint64_t>(duration));
        }
        decoding_->SetRange(first, end);
        return S_OK;
    }

    // --- IWMHeaderInfo

    HRESULT GetAttributeByName(std::uint16_t* stream, const char16_t* name, WMT_ATTR_DATATYPE* type,
                               std::uint8_t* value, std::uint16_t* length) override {
        // `value` is left out of this test on purpose: null there asks for the size alone.
        if (stream == nullptr || name == nullptr || type == nullptr || length == nullptr) {
            return E_POINTER;
        }
        // Attributes are found under stream 0 only; a closed reader answers as if the attribute
        // were missing.
        if (!stream_ || *stream != 0) {
            return ASF_E_NOTFOUND;
        }
        std::vector<std::uint8_t> bytes;
        if (!AttributeValue(name, bytes, *type)) {
            return ASF_E_NOTFOUND;
        }
        const auto needed = static_cast<std::uint16_t>(bytes.size());
        if (value == nullptr) {
            *length = needed;
            return S_OK;
        }
        // The needed size is handed back with the error, so the caller can come again with a
        // larger buffer; `value` is left untouched.
        if (*length < needed) {
            *length = needed;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(value, bytes.data(), needed);
        *length = needed;
        return S_OK;
    }

  private:
    // The attribute's bytes and type; false when the file has no such attribute.
    bool AttributeValue(std::u16string_view wanted, std::vector<std::uint8_t>& bytes,
                        WMT_ATTR_DATATYPE& type) const {
        // Worked out from the scanned length and not from a tag, and tested first, so a text of
        // the same name would not be reached. The value is 8 bytes in 100 ns units.
        if (wanted == u"Duration") {
            if (lengthFrames_ < 0) {
                return false;
            }
            const std::uint64_t duration = FramesToHundredNs(static_cast<std::uint64_t>(lengthFrames_));
            bytes.resize(sizeof duration);
            std::memcpy(bytes.data(), &duration, sizeof duration);
            type = WMT_TYPE_QWORD;
            return true;
        }
        const auto it = std::find_if(texts_.begin(), texts_.end(),
                                     [&](const auto& entry) { return entry.first == wanted; });
        if (it == texts_.end()) {
            return false;
        }
        // The extra character is the terminating zero, which c_str supplies: a text of 4
        // characters takes (4 + 1) * 2 = 10 bytes.
        bytes.resize((it->second.size() + 1) * sizeof(char16_t));
        std::memcpy(bytes.data(), it->second.c_str(), bytes.size());
        type = WMT_TYPE_STRING;
        return true;
    }

    // The state is tested before the number, so a closed reader gives E_UNEXPECTED for whatever
    // output is asked.
    HRESULT CheckOutput(std::uint32_t output) const {
        if (!stream_) {
            return E_UNEXPECTED;
        }
        return output == 0 ? S_OK : E_INVALIDARG;
    }

    std::uint64_t FramesToHundredNs(std::uint64_t frames) const {
        // Close sets the rate to zero, and dividing by it must be avoided. At 48000 Hz, 4608
        // frames make 960000 units, or 96 ms.
        if (rate_ == 0) {
            return 0;
        }
        return static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(frames) * kHundredNsPerSecond / rate_));
    }
    // Rounds to the nearest frame: half a second, 5000000 units, is frame 22050 at 44100 Hz. The
    // product is formed in long double, so it cannot wrap as a 64-bit integer would.
    std::uint64_t HundredNsToFrames(std::uint64_t t) const {
        return static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(t) * rate_ / kHundredNsPerSecond));
    }

    // The optional facts about a sample of `frames` frames from frame `first`.
    void Describe(std::uint64_t first, std::size_t frames, std::uint64_t* sampleTime,
                  std::uint64_t* sampleDuration, std::uint32_t* flags, std::uint32_t* output,
                  std::uint16_t* streamOut) const {
        if (sampleTime != nullptr) {
            *sampleTime = FramesToHundredNs(first);
        }
        // Rounded on its own, so time plus duration can differ by one unit from the time of the
        // next sample.
        if (sampleDuration != nullptr) {
            *sampleDuration = FramesToHundredNs(frames);
        }
        if (flags != nullptr) {
            *flags = 0;
        }
        if (output != nullptr) {
            *output = 0;
        }
        if (streamOut != nullptr) {
            *streamOut = kStreamNumber;
        }
    }

    // Declared before decoding_, and members are destroyed in reverse order, so the decoder goes
    // first here too.
    ComPtr<IStream> stream_;
    std::unique_ptr<Mp3Decoding> decoding_;  // over stream_, while it is open

    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    bool discrete_ = false;

    // In frames; -1 while closed or when the scan found no length, and Duration is then not found.
    std::int64_t lengthFrames_ = -1;
    TextAttributes texts_;
};

class Mpg123Factory final : public SyncReaderFactory {
  public:
    HRESULT CreateSyncReader(ComPtr<IWMSyncReader>* reader) override {
        if (reader == nullptr) {
            return E_POINTER;
        }
        *reader = CreateMpg123SyncReader();
        return S_OK;
    }
};

}  // namespace

ComPtr<IWMSyncReader> CreateMpg123SyncReader() {
    return MakeCom<Mpg123SyncReader>();
}

SyncReaderFactory& DefaultSyncReaderFactory() {
    static Mpg123Factory factory;
    return factory;
}

HRESULT WMCreateSyncReader(ComPtr<IWMSyncReader>* reader) {
    // The null check on `reader` is left to CreateSyncReader.
    return DefaultSyncReaderFactory().CreateSyncReader(reader);
}

}  // namespace norvaly::platform
