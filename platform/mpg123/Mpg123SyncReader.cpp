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

#include "platform/mpg123/Id3Text.h"
#include "platform/mpg123/Mpg123Handle.h"

namespace norvaly::platform {
namespace {

constexpr std::uint16_t kStreamNumber = 1;
constexpr std::uint64_t kHundredNsPerSecond = 10'000'000;
// Bit depths offered, in this order; the last two only with discrete output on.
constexpr std::array<std::uint16_t, 4> kOfferedBits = {8, 16, 24, 32};
constexpr std::size_t kPlainFormats = 2;
// Decoded frames per sample: four MPEG-1 Layer III frames.
constexpr std::size_t kFramesPerSample = 4 * 1152;
// Bytes the reader asks of the stream at a time; the decoder reads in far smaller pieces.
constexpr std::uint32_t kReadAhead = 64 * 1024;
// Attribute values are at most 65535 bytes; longer tag texts are cut.
constexpr std::size_t kMaxTextUnits = 32767 - 1;

int EncodingForBits(std::uint16_t bits) {
    switch (bits) {
        case 8:
            return MPG123_ENC_UNSIGNED_8;
        case 16:
            return MPG123_ENC_SIGNED_16;
        case 24:
            return MPG123_ENC_SIGNED_24;
        default:
            return MPG123_ENC_SIGNED_32;
    }
}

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

// One offered or current output format.
class MediaProps final : public ComObject<IWMOutputMediaProps> {
  public:
    explicit MediaProps(const WAVEFORMATEX& format) : format_(format) {}

    HRESULT GetMediaType(WM_MEDIA_TYPE* type, std::uint32_t* size) override {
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

  private:
    WAVEFORMATEX format_;
};

// A decoded sample owning its bytes, so that it stays readable across seeks and later samples.
class SampleBuffer final : public ComObject<INSSBuffer> {
  public:
    explicit SampleBuffer(std::size_t capacity) : data_(capacity) {}

    std::uint8_t* Data() { return data_.data(); }
    void SetLength(std::uint32_t length) { length_ = length; }

    HRESULT GetLength(std::uint32_t* length) override {
        if (length == nullptr) {
            return E_POINTER;
        }
        *length = length_;
        return S_OK;
    }
    HRESULT GetMaxLength(std::uint32_t* length) override {
        if (length == nullptr) {
            return E_POINTER;
        }
        *length = static_cast<std::uint32_t>(data_.size());
        return S_OK;
    }
    HRESULT GetBuffer(std::uint8_t** buffer) override {
        if (buffer == nullptr) {
            return E_POINTER;
        }
        *buffer = data_.data();
        return S_OK;
    }
    HRESULT GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) override {
        if (buffer == nullptr || length == nullptr) {
            return E_POINTER;
        }
        *buffer = data_.data();
        *length = length_;
        return S_OK;
    }

  private:
    std::vector<std::uint8_t> data_;
    std::uint32_t length_ = 0;
};

// The first string of an ID3v2 text (frames may hold several, separated by nulls).
std::u16string FirstString(const mpg123_string* s) {
    if (s == nullptr || s->p == nullptr || s->fill == 0) {
        return {};
    }
    const std::string_view all(s->p, s->fill);
    return Utf8ToUtf16(all.substr(0, all.find('\0')));
}

const mpg123_string* FindTextFrame(const mpg123_id3v2& v2, std::string_view id) {
    const mpg123_string* found = nullptr;
    for (std::size_t i = 0; i < v2.texts; ++i) {
        if (std::string_view(v2.text[i].id, 4) == id) {
            found = &v2.text[i].text;  // the last one wins, as for the fields mpg123 picks itself
        }
    }
    return found;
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
        STATSTG stat{};
        if (FAILED(stream->Stat(&stat, 0))) {
            return E_FAIL;
        }
        stream_ = ComPtr<IStream>(stream);
        size_ = stat.cbSize;
        ResetReading();
        long rate = 0;
        int channels = 0;
        // Layer III only: the system plays MP3 files, and a chance sync in other data mostly looks like
        // Layer I or II.
        mpg123_frameinfo info{};
        if (!OpenDecoder(std::nullopt, &rate, &channels) || (channels != 1 && channels != 2) || rate <= 0 ||
            mpg123_info(handle_.get(), &info) != MPG123_OK || info.layer != 3) {
            Close();
            return NS_E_UNRECOGNIZED_STREAM_TYPE;
        }
        rate_ = static_cast<std::uint32_t>(rate);
        channels_ = static_cast<std::uint16_t>(channels);
        CollectTags();
        // The exact length: a pass over the frame headers, without decoding.
        lengthFrames_ = -1;
        if (mpg123_scan(handle_.get()) == MPG123_OK) {
            const off_t frames = mpg123_length(handle_.get());
            if (frames >= 0) {
                lengthFrames_ = frames;
            }
        }
        bits_ = 16;
        discrete_ = false;
        decoderFormatSet_ = false;
        seekFrame_ = 0;
        endFrame_.reset();
        nextFrame_ = 0;
        return S_OK;
    }

    HRESULT Close() override {
        handle_.reset();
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

    HRESULT GetOutputProps(std::uint32_t output, ComPtr<IWMOutputMediaProps>* props) override {
        if (props == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        *props = MakeCom<MediaProps>(PcmFormat(channels_, rate_, bits_));
        return S_OK;
    }

    HRESULT SetOutputProps(std::uint32_t output, IWMOutputMediaProps* props) override {
        if (props == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = CheckOutput(output); FAILED(hr)) {
            return hr;
        }
        std::uint32_t size = 0;
        if (FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) {
            return E_INVALIDARG;
        }
        const auto block = std::make_unique<std::byte[]>(size);
        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.get());
        if (FAILED(props->GetMediaType(type, &size))) {
            return E_INVALIDARG;
        }
        if (!(type->majortype == WMMEDIATYPE_Audio) || !(type->formattype == WMFORMAT_WaveFormatEx) ||
            type->pbFormat == nullptr || type->cbFormat < 16) {
            return NS_E_INVALID_OUTPUT_FORMAT;
        }
        WAVEFORMATEX f{};
        std::memcpy(&f, type->pbFormat, std::min<std::size_t>(type->cbFormat, sizeof f));
        const std::size_t offered = discrete_ ? kOfferedBits.size() : kPlainFormats;
        const bool bitsOffered = std::find(kOfferedBits.begin(), kOfferedBits.begin() + offered,
                                           f.wBitsPerSample) != kOfferedBits.begin() + offered;
        if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels != channels_ || f.nSamplesPerSec != rate_ ||
            !bitsOffered || f.nBlockAlign != channels_ * f.wBitsPerSample / 8) {
            return NS_E_INVALID_OUTPUT_FORMAT;
        }
        if (f.wBitsPerSample != bits_) {
            bits_ = f.wBitsPerSample;
            RestartAtCurrentTime();
        }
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
        std::uint32_t count = 0;
        if (const HRESULT hr = GetOutputFormatCount(output, &count); FAILED(hr)) {
            return hr;
        }
        if (format >= count) {
            return E_INVALIDARG;
        }
        *props = MakeCom<MediaProps>(PcmFormat(channels_, rate_, kOfferedBits[format]));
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
        if (length != 4) {
            return E_INVALIDARG;
        }
        std::memcpy(&v, value, 4);
        if (setting == u"EnableDiscreteOutput" && type == WMT_TYPE_BOOL) {
            discrete_ = v != 0;
            if (!discrete_ && bits_ > 16) {
                bits_ = 16;
                RestartAtCurrentTime();
            }
            return S_OK;
        }
        if (setting == u"SpeakerConfig" && type == WMT_TYPE_DWORD) {
            // Taken and kept; the decoder delivers the file's own channels whatever the speakers are.
            speakerConfig_ = v;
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
        return compressed ? E_NOTIMPL : S_OK;
    }

    HRESULT GetNextSample(std::uint16_t stream, ComPtr<INSSBuffer>* sample, std::uint64_t* sampleTime,
                          std::uint64_t* sampleDuration, std::uint32_t* flags, std::uint32_t* output,
                          std::uint16_t* streamOut) override {
        if (sample == nullptr) {
            return E_POINTER;
        }
        sample->Reset();
        if (!stream_) {
            return E_UNEXPECTED;
        }
        if (stream != kStreamNumber) {
            return E_INVALIDARG;
        }
        if (const HRESULT hr = PrepareDecoder(); FAILED(hr)) {
            return hr;
        }
        const std::size_t frameBytes = static_cast<std::size_t>(channels_) * bits_ / 8;
        std::size_t frames = kFramesPerSample;
        if (endFrame_) {
            if (nextFrame_ >= *endFrame_) {
                return NS_E_NO_MORE_SAMPLES;
            }
            frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, *endFrame_ - nextFrame_));
        }
        auto buffer = MakeCom<SampleBuffer>(frames * frameBytes);
        std::size_t done = 0;
        // A few empty turns happen at format and tag changes; more than that is a broken stream.
        for (int turn = 0; turn < 64 && done == 0; ++turn) {
            const int rc = mpg123_read(handle_.get(), buffer->Data(), frames * frameBytes, &done);
            if (done > 0) {
                break;
            }
            if (rc == MPG123_DONE) {
                return NS_E_NO_MORE_SAMPLES;
            }
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
                return E_FAIL;  // a decoding error ends the data here
            }
            if (rc == MPG123_NEW_FORMAT && !DecodingChosenFormat()) {
                return E_FAIL;  // frames of another format end the data here
            }
        }
        if (done == 0) {
            return E_FAIL;
        }
        const std::size_t delivered = done / frameBytes;
        buffer->SetLength(static_cast<std::uint32_t>(delivered * frameBytes));
        if (sampleTime != nullptr) {
            *sampleTime = FramesToHundredNs(nextFrame_);
        }
        if (sampleDuration != nullptr) {
            *sampleDuration = FramesToHundredNs(delivered);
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
        nextFrame_ += delivered;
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
        seekFrame_ = HundredNsToFrames(start);
        endFrame_.reset();
        if (duration > 0) {
            endFrame_ = seekFrame_ + HundredNsToFrames(static_cast<std::uint64_t>(duration));
        }
        seekPending_ = true;
        nextFrame_ = seekFrame_;
        return S_OK;
    }

    // --- IWMHeaderInfo

    HRESULT GetAttributeByName(std::uint16_t* stream, const char16_t* name, WMT_ATTR_DATATYPE* type,
                               std::uint8_t* value, std::uint16_t* length) override {
        if (stream == nullptr || name == nullptr || type == nullptr || length == nullptr) {
            return E_POINTER;
        }
        if (!stream_ || *stream != 0) {
            return ASF_E_NOTFOUND;
        }
        const std::u16string_view wanted(name);
        std::vector<std::uint8_t> bytes;
        if (wanted == u"Duration") {
            if (lengthFrames_ < 0) {
                return ASF_E_NOTFOUND;
            }
            const std::uint64_t duration = FramesToHundredNs(static_cast<std::uint64_t>(lengthFrames_));
            bytes.resize(sizeof duration);
            std::memcpy(bytes.data(), &duration, sizeof duration);
            *type = WMT_TYPE_QWORD;
        } else {
            const auto it = std::find_if(texts_.begin(), texts_.end(),
                                         [&](const auto& entry) { return entry.first == wanted; });
            if (it == texts_.end()) {
                return ASF_E_NOTFOUND;
            }
            bytes.resize((it->second.size() + 1) * sizeof(char16_t));
            std::memcpy(bytes.data(), it->second.c_str(), bytes.size());
            *type = WMT_TYPE_STRING;
        }
        const auto needed = static_cast<std::uint16_t>(bytes.size());
        if (value == nullptr) {
            *length = needed;
            return S_OK;
        }
        if (*length < needed) {
            *length = needed;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(value, bytes.data(), needed);
        *length = needed;
        return S_OK;
    }

  private:
    HRESULT CheckOutput(std::uint32_t output) const {
        if (!stream_) {
            return E_UNEXPECTED;
        }
        return output == 0 ? S_OK : E_INVALIDARG;
    }

    std::uint64_t FramesToHundredNs(std::uint64_t frames) const {
        if (rate_ == 0) {
            return 0;
        }
        return static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(frames) * kHundredNsPerSecond / rate_));
    }
    std::uint64_t HundredNsToFrames(std::uint64_t t) const {
        return static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(t) * rate_ / kHundredNsPerSecond));
    }

    // A format change takes effect by decoding afresh, from the time reached so far.
    void RestartAtCurrentTime() {
        decoderFormatSet_ = false;
        seekFrame_ = nextFrame_;
        seekPending_ = true;
    }

    void ResetReading() {
        position_ = 0;
        streamPosition_ = 0;
        aheadStart_ = 0;
        ahead_.clear();
        stream_->Seek(0, STREAM_SEEK_SET, nullptr);
    }

    // The decoder's output is the format chosen for the stream.
    bool DecodingChosenFormat() {
        return DecodesFormat(*handle_, static_cast<long>(rate_), channels_, EncodingForBits(bits_));
    }

    // Opens the decoder on the stream from its start; with `bits`, only that output format is allowed.
    bool OpenDecoder(std::optional<std::uint16_t> bits, long* rate, int* channels) {
        handle_.reset();
        ResetReading();
        Mpg123Handle h = NewMpg123Handle();
        if (!h) {
            return false;
        }
        // GetNextSample ends the data at any format other than the chosen one.
        if (bits && !AllowOnlyFormat(*h, static_cast<long>(rate_), channels_, EncodingForBits(*bits))) {
            return false;
        }
        if (mpg123_replace_reader_handle(h.get(), &ReadCallback, &SeekCallback, nullptr) != MPG123_OK ||
            mpg123_open_handle(h.get(), this) != MPG123_OK) {
            return false;
        }
        int encoding = 0;
        if (mpg123_getformat(h.get(), rate, channels, &encoding) != MPG123_OK) {
            return false;
        }
        if (bits && encoding != EncodingForBits(*bits)) {
            return false;
        }
        handle_ = std::move(h);
        return true;
    }

    // Before the first sample after opening or a format change: a decoder for the chosen format, then
    // the position asked for by SetRange.
    HRESULT PrepareDecoder() {
        if (!decoderFormatSet_) {
            long rate = 0;
            int channels = 0;
            if (!OpenDecoder(bits_, &rate, &channels) || static_cast<std::uint32_t>(rate) != rate_ ||
                channels != channels_) {
                handle_.reset();
                return E_FAIL;
            }
            decoderFormatSet_ = true;
            seekPending_ = seekFrame_ != 0;
            nextFrame_ = seekFrame_;
        }
        if (!handle_) {
            return E_FAIL;
        }
        if (seekPending_) {
            seekPending_ = false;
            const off_t reached = mpg123_seek(handle_.get(), static_cast<off_t>(seekFrame_), SEEK_SET);
            if (reached < 0) {
                return NS_E_NO_MORE_SAMPLES;
            }
            nextFrame_ = static_cast<std::uint64_t>(reached);
        }
        return S_OK;
    }

    void CollectTags() {
        texts_.clear();
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        if ((mpg123_meta_check(handle_.get()) & MPG123_ID3) == 0 ||
            mpg123_id3(handle_.get(), &v1, &v2) != MPG123_OK) {
            return;
        }
        auto fromV2 = [&](mpg123_string* field, std::string_view frame) -> std::u16string {
            if (v2 == nullptr) {
                return {};
            }
            return FirstString(field != nullptr ? field : FindTextFrame(*v2, frame));
        };
        auto fromV1 = [&](const char* field, std::size_t size) -> std::u16string {
            return v1 != nullptr ? Latin1FieldToUtf16(std::string_view(field, size)) : std::u16string();
        };
        std::u16string track;
        std::u16string genre;
        if (v2 != nullptr) {
            track = FirstString(FindTextFrame(*v2, "TRCK"));
            genre = ResolveId3v2Genre(FirstString(v2->genre));
        }
        if (track.empty() && v1 != nullptr && v1->comment[28] == 0 && v1->comment[29] != 0) {
            const std::string number = std::to_string(static_cast<unsigned char>(v1->comment[29]));
            track.assign(number.begin(), number.end());
        }
        if (genre.empty() && v1 != nullptr) {
            const std::string_view name = Id3v1GenreName(v1->genre);
            genre.assign(name.begin(), name.end());
        }
        auto pick = [](std::u16string first, std::u16string second) {
            return first.empty() ? second : first;
        };
        std::vector<std::pair<std::u16string, std::u16string>> texts = {
            {u"Title", pick(fromV2(v2 ? v2->title : nullptr, "TIT2"), fromV1(v1 ? v1->title : nullptr, 30))},
            {u"Author",
             pick(fromV2(v2 ? v2->artist : nullptr, "TPE1"), fromV1(v1 ? v1->artist : nullptr, 30))},
            {u"WM/AlbumTitle",
             pick(fromV2(v2 ? v2->album : nullptr, "TALB"), fromV1(v1 ? v1->album : nullptr, 30))},
            {u"WM/Year", pick(fromV2(v2 ? v2->year : nullptr, "TYER"), fromV1(v1 ? v1->year : nullptr, 4))},
            {u"WM/Genre", genre},
            {u"WM/Track", track},
            {u"Copyright", fromV2(nullptr, "TCOP")},
        };
        for (auto& [name, text] : texts) {
            if (text.empty()) {
                continue;
            }
            if (text.size() > kMaxTextUnits) {
                text.resize(kMaxTextUnits);
            }
            texts_.emplace_back(name, std::move(text));
        }
    }

    // --- the decoder's reading, through the stream only

    static mpg123_ssize_t ReadCallback(void* self, void* buffer, std::size_t count) {
        return static_cast<Mpg123SyncReader*>(self)->ReadBytes(static_cast<std::uint8_t*>(buffer), count);
    }
    static off_t SeekCallback(void* self, off_t offset, int whence) {
        return static_cast<Mpg123SyncReader*>(self)->SeekBytes(offset, whence);
    }

    mpg123_ssize_t ReadBytes(std::uint8_t* buffer, std::size_t count) {
        std::size_t copied = 0;
        while (copied < count) {
            if (position_ < aheadStart_ || position_ >= aheadStart_ + ahead_.size()) {
                if (!FillAhead()) {
                    break;
                }
            }
            const std::size_t offset = static_cast<std::size_t>(position_ - aheadStart_);
            const std::size_t n = std::min(count - copied, ahead_.size() - offset);
            std::memcpy(buffer + copied, ahead_.data() + offset, n);
            copied += n;
            position_ += n;
        }
        return static_cast<mpg123_ssize_t>(copied);
    }

    bool FillAhead() {
        if (streamPosition_ != position_) {
            stream_->Seek(static_cast<std::int64_t>(position_), STREAM_SEEK_SET, nullptr);
            streamPosition_ = position_;
        }
        ahead_.resize(kReadAhead);
        std::uint32_t got = 0;
        if (FAILED(stream_->Read(ahead_.data(), kReadAhead, &got))) {
            got = 0;
        }
        got = std::min(got, kReadAhead);
        ahead_.resize(got);
        aheadStart_ = position_;
        streamPosition_ += got;
        return got > 0;
    }

    off_t SeekBytes(off_t offset, int whence) {
        std::int64_t base = 0;
        switch (whence) {
            case SEEK_SET:
                base = 0;
                break;
            case SEEK_CUR:
                base = static_cast<std::int64_t>(position_);
                break;
            case SEEK_END:
                base = static_cast<std::int64_t>(size_);
                break;
            default:
                return -1;
        }
        const std::int64_t target = base + offset;
        if (target < 0) {
            return -1;
        }
        position_ = static_cast<std::uint64_t>(target);
        return static_cast<off_t>(target);
    }

    ComPtr<IStream> stream_;
    Mpg123Handle handle_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;        // where the decoder reads next
    std::uint64_t streamPosition_ = 0;  // where the stream stands
    std::uint64_t aheadStart_ = 0;      // stream offset of ahead_[0]
    std::vector<std::uint8_t> ahead_;

    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    std::uint16_t bits_ = 16;
    bool discrete_ = false;
    std::uint32_t speakerConfig_ = 0;
    bool decoderFormatSet_ = false;

    bool seekPending_ = false;
    std::uint64_t seekFrame_ = 0;
    std::optional<std::uint64_t> endFrame_;
    std::uint64_t nextFrame_ = 0;

    std::int64_t lengthFrames_ = -1;
    std::vector<std::pair<std::u16string, std::u16string>> texts_;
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
    return DefaultSyncReaderFactory().CreateSyncReader(reader);
}

}  // namespace norvaly::platform
