/*
 * Plays a COM-style sync reader from a script, so that code which opens and reads one can be
 * tested without real media. The factory owns the script and the readers it creates refer to it:
 * results come out of its upper fields, and calls are recorded in its lower ones. Formats and
 * samples travel as small COM objects that hold their own copies. Since readers keep only a
 * reference, the factory must outlive them, and readers from one factory share the count of open
 * failures.
 */
#pragma once
// A scripted media sync reader and its factory, for the parts of opening a reader that the MPEG reader
// never exercises: several outputs, offered format lists, open failures, protected content, durations.
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mpg123/SyncReader.h"

namespace norvaly::test {

using namespace platform;

inline WAVEFORMATEX Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Bytes per frame: 1 channel of 8 bits gives 1, and 2 channels of 16 bits give 4.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

struct FakeFormat {
    WAVEFORMATEX format;
    // Set it to another GUID to offer a format that does not claim to be a WAVEFORMATEX; the bytes
    // delivered are the same.
    GUID formatType = WMFORMAT_WaveFormatEx;
};

struct FakeOutput {
    GUID major = WMMEDIATYPE_Audio;
    WAVEFORMATEX current{};
    std::vector<FakeFormat> formats;
};

struct FakeScript {
    // What the reader does.
    bool failCreate = false;
    // Shared by all readers of the factory, so a new reader does not start the count again.
    int openFailures = 0;  // OpenStream fails this many times first
    bool failOutputCount = false;
    std::vector<FakeOutput> outputs;
    bool protectedContent = false;
    std::optional<std::uint64_t> duration;
    std::map<std::u16string, std::u16string> texts;
    std::vector<std::vector<std::uint8_t>> samples;  // handed out in order, from the first after SetRange

    // What was done to it.
    std::vector<int> openFirstByte;  // the byte each OpenStream read first (-1: none)
    std::vector<std::pair<std::uint32_t, WAVEFORMATEX>> chosen;
    std::vector<std::tuple<std::uint32_t, std::u16string, std::uint32_t>> settings;
    std::vector<std::uint64_t> ranges;
    int closes = 0;
    int readers = 0;  // alive
};

// Carries one format in both directions: the reader hands it out for current and offered formats,
// and takes it back in SetOutputProps.
class FakeProps final : public ComObject<IWMOutputMediaProps> {
  public:
    FakeProps(GUID major, GUID formatType, WAVEFORMATEX format)
        : major_(major), type_(formatType), format_(format) {}
    // Called twice by convention: first with a null type to learn the size, then with a block of
    // at least that many bytes.
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, std::uint32_t* size) override {
        const std::uint32_t needed = sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX);
        if (type == nullptr) {
            *size = needed;
            return S_OK;
        }
        auto* block = reinterpret_cast<std::uint8_t*>(type);
        WM_MEDIA_TYPE mt{};
        mt.majortype = major_;
        mt.formattype = type_;
        mt.cbFormat = sizeof(WAVEFORMATEX);
        // Points into the caller's own block, right behind the structure. The pointer is valid
        // only as long as that block, and copying the block elsewhere leaves it pointing at the
        // old one.
        mt.pbFormat = block + sizeof(WM_MEDIA_TYPE);
        // Built in a local and copied in as bytes, so the block needs no particular alignment for
        // these writes.
        std::memcpy(block, &mt, sizeof mt);
        std::memcpy(block + sizeof mt, &format_, sizeof format_);
        return S_OK;
    }
    WAVEFORMATEX Format() const { return format_; }

  private:
    GUID major_;
    GUID type_;
    WAVEFORMATEX format_;
};

class FakeBuffer final : public ComObject<INSSBuffer> {
  public:
    explicit FakeBuffer(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    HRESULT GetLength(std::uint32_t* l) override {
        // The comma expression stores the length first and then yields S_OK as the result.
        return *l = static_cast<std::uint32_t>(data_.size()), S_OK;
    }
    HRESULT GetMaxLength(std::uint32_t* l) override { return GetLength(l); }
    // Hands out the buffer's own storage, so the pointer is good only while the caller keeps a
    // reference to this object.
    HRESULT GetBuffer(std::uint8_t** b) override { return *b = data_.data(), S_OK; }
    HRESULT GetBufferAndLength(std::uint8_t** b, std::uint32_t* l) override {
        *b = data_.data();
        return GetLength(l);
    }

  private:
    std::vector<std::uint8_t> data_;
};

class FakeSyncReader final : public ComObject<IWMSyncReader, IWMHeaderInfo> {
  public:
    explicit FakeSyncReader(FakeScript& s) : s_(s) { ++s_.readers; }
    ~FakeSyncReader() override { --s_.readers; }

    HRESULT OpenStream(IStream* stream) override {
        std::uint8_t first = 0;
        std::uint32_t got = 0;
        stream->Read(&first, 1, &got);
        // Noted before the failure is decided, so each attempt leaves an entry; after a rewind the
        // same first byte appears again.
        s_.openFirstByte.push_back(got == 1 ? first : -1);
        if (s_.openFailures > 0) {
            --s_.openFailures;
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Close() override {
        ++s_.closes;
        return S_OK;
    }
    HRESULT GetOutputCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(s_.outputs.size());
        // The count is written even when the call fails, so a test can tell whether the caller
        // respects the result code.
        return s_.failOutputCount ? E_FAIL : S_OK;
    }
    HRESULT GetOutputProps(std::uint32_t i, ComPtr<IWMOutputMediaProps>* props) override {
        const FakeOutput& o = s_.outputs.at(i);
        *props = MakeCom<FakeProps>(o.major, WMFORMAT_WaveFormatEx, o.current);
        return S_OK;
    }
    HRESULT SetOutputProps(std::uint32_t i, IWMOutputMediaProps* props) override {
        // The cast is unchecked: the props passed in must be a FakeProps, such as those this
        // reader gave out.
        s_.chosen.emplace_back(i, static_cast<FakeProps*>(props)->Format());
        return S_OK;
    }
    HRESULT GetOutputFormatCount(std::uint32_t i, std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(s_.outputs.at(i).formats.size());
        return S_OK;
    }
    HRESULT GetOutputFormat(std::uint32_t i, std::uint32_t f, ComPtr<IWMOutputMediaProps>* props) override {
        // Both at() calls throw on an index out of range, so asking beyond the offered count fails
        // the test loudly.
        const FakeFormat& ff = s_.outputs.at(i).formats.at(f);
        *props = MakeCom<FakeProps>(s_.outputs.at(i).major, ff.formatType, ff.format);
        return S_OK;
    }
    HRESULT SetOutputSetting(std::uint32_t i, const char16_t* name, WMT_ATTR_DATATYPE,
                             const std::uint8_t* value, std::uint16_t) override {
        std::uint32_t v = 0;
        // Takes the value as four bytes whatever type and length are passed, so settings must be
        // at least that long.
        std::memcpy(&v, value, 4);
        s_.settings.emplace_back(i, name, v);
        return S_OK;
    }
    HRESULT GetStreamNumberForOutput(std::uint32_t i, std::uint16_t* stream) override {
        *stream = static_cast<std::uint16_t>(10 + i);
        return S_OK;
    }
    HRESULT SetReadStreamSamples(std::uint16_t, bool) override {
        // Protection appears here, when the stream is selected, and not in OpenStream, which
        // succeeds for protected content as well.
        return s_.protectedContent ? NS_E_PROTECTED_CONTENT : S_OK;
    }
    HRESULT GetNextSample(std::uint16_t, ComPtr<INSSBuffer>* sample, std::uint64_t*, std::uint64_t*,
                          std::uint32_t*, std::uint32_t*, std::uint16_t*) override {
        // The end of the list is reported by its own code, distinct from a plain failure. Times,
        // duration and flags are not written, so callers cannot rely on them.
        if (next_ >= s_.samples.size()) {
            return NS_E_NO_MORE_SAMPLES;
        }
        *sample = MakeCom<FakeBuffer>(s_.samples[next_++]);
        return S_OK;
    }
    HRESULT SetRange(std::uint64_t start, std::int64_t) override {
        s_.ranges.push_back(start);
        // Starts again at the first sample regardless of the start time, which is only recorded.
        next_ = 0;
        return S_OK;
    }
    // Also a two-step call: a null value asks for type and length, a second call fetches the
    // bytes. The stream number is ignored.
    HRESULT GetAttributeByName(std::uint16_t*, const char16_t* name, WMT_ATTR_DATATYPE* type,
                               std::uint8_t* value, std::uint16_t* length) override {
        std::vector<std::uint8_t> bytes;
        const std::u16string n(name);
        // Without a scripted duration the name falls through to the texts and normally ends as not
        // found.
        if (n == u"Duration" && s_.duration) {
            bytes.resize(8);
            std::memcpy(bytes.data(), &*s_.duration, 8);
            *type = WMT_TYPE_QWORD;
        } else if (const auto it = s_.texts.find(n); it != s_.texts.end()) {
            // The length is in bytes and includes the terminating zero: a text of 2 characters
            // takes (2 + 1) * 2 = 6.
            bytes.resize((it->second.size() + 1) * 2);
            std::memcpy(bytes.data(), it->second.c_str(), bytes.size());
            *type = WMT_TYPE_STRING;
        } else {
            return ASF_E_NOTFOUND;
        }
        if (value != nullptr) {
            // On input *length is the room the caller has. If it is too small nothing is copied
            // and *length keeps its value.
            if (*length < bytes.size()) {
                return ASF_E_BUFFERTOOSMALL;
            }
            std::memcpy(value, bytes.data(), bytes.size());
        }
        *length = static_cast<std::uint16_t>(bytes.size());
        return S_OK;
    }

  private:
    FakeScript& s_;
    std::size_t next_ = 0;
};

class FakeFactory final : public SyncReaderFactory {
  public:
    FakeScript script;
    // On a scripted failure the caller's pointer is left untouched; otherwise it receives a reader
    // tied to this factory's script.
    HRESULT CreateSyncReader(ComPtr<IWMSyncReader>* reader) override {
        if (script.failCreate) {
            return E_FAIL;
        }
        *reader = MakeCom<FakeSyncReader>(script);
        return S_OK;
    }
};

}  // namespace norvaly::test
