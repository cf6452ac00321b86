/*
 * Drives a Windows Media sync reader: picks an audio output and its format, then hands out decoded
 * bytes, seeks by time and reads header attributes. The state lives in the caller's
 * wma_sync_reader, which wma_open fills and the other routines use; an empty sync_reader means
 * nothing is open. wma_read lends pointers into current_sample and moves sample_offset through it,
 * fetching another sample once that one is used up. A seek leaves the current sample alone, so
 * wma_drop_current must follow it if the old data is not to be delivered first.
 */
#include "audio/readers/WmaSyncReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace norvaly {

using namespace platform;

namespace {

// A media type read with the two-call protocol into a block it owns.
class MediaTypeBlock {
  public:
    // The first call, without a buffer, only asks for the size. The block must hold at least the
    // fixed structure, since Type() views it as one; the format data behind pbFormat shares the
    // block, so both last only as long as this object.
    bool Read(IWMOutputMediaProps& props) {
        std::uint32_t size = 0;
        if (FAILED(props.GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) {
            return false;
        }
        block_ = std::make_unique<std::byte[]>(size);
        size_ = size;
        return SUCCEEDED(props.GetMediaType(Type(), &size));
    }
    WM_MEDIA_TYPE* Type() const { return reinterpret_cast<WM_MEDIA_TYPE*>(block_.get()); }

    // The WAVEFORMATEX of a wave-format type, when the block holds a whole one.
    bool WaveFormat(WAVEFORMATEX& format) const {
        const WM_MEDIA_TYPE* t = Type();
        if (!(t->formattype == WMFORMAT_WaveFormatEx)) {
            return false;
        }
        return PcmFields(format);
    }
    // The fields of the format block as a WAVEFORMATEX, whatever its format type says.
    bool PcmFields(WAVEFORMATEX& format) const {
        const WM_MEDIA_TYPE* t = Type();
        // Sixteen bytes reach through wBitsPerSample; the cbSize after it may be absent and then
        // stays 0 from the clearing below. A longer block is cut to the structure's size.
        if (t->pbFormat == nullptr || t->cbFormat < 16) {
            return false;
        }
        format = {};
        std::memcpy(&format, t->pbFormat, std::min<std::size_t>(t->cbFormat, sizeof format));
        return true;
    }

  private:
    std::unique_ptr<std::byte[]> block_;
    std::uint32_t size_ = 0;
};

// Drops the interfaces only, the stream adapter last. The format fields, duration and flags keep
// their values until the next wma_open.
void Release(wma_sync_reader& r) {
    r.current_sample.Reset();
    r.header_info.Reset();
    r.sync_reader.Reset();
    r.source_stream.Reset();
    r.stream_adapter.Reset();
}

template <class T>
void SetSetting(IWMSyncReader& reader, std::uint32_t output, const char16_t* name, WMT_ATTR_DATATYPE type,
                T value) {
    // The length handed to SetOutputSetting is fixed at 4 bytes, so a T of another size must not
    // compile.
    static_assert(sizeof(T) == 4);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    reader.SetOutputSetting(output, name, type, bytes, 4);
}

// Empty samples in a row that wma_read accepts before it takes the data as ended.
constexpr int kMaxEmptySamples = 1000;

}  // namespace

void wma_open(wma_sync_reader& r, TStream& source, bool high_precision, std::int32_t channel_code,
              SyncReaderFactory& factory) {
    // Releases whatever an earlier open left.
    r = wma_sync_reader{};
    if (FAILED(factory.CreateSyncReader(&r.sync_reader)) || !r.sync_reader) {
        r.sync_reader.Reset();
        return;
    }
    r.stream_adapter = MakeCom<TAudioStream>(source);
    QueryInterfaceAs(r.stream_adapter.Get(), &r.source_stream);
    IWMSyncReader& reader = *r.sync_reader;
    if (FAILED(reader.OpenStream(r.source_stream.Get()))) {
        // One more try, with the stream moved to byte 30. If that fails too, the release leaves
        // sync_reader empty, which tells the caller that nothing was opened.
        r.stream_adapter->Seek(30, STREAM_SEEK_SET, nullptr);
        if (FAILED(reader.OpenStream(r.source_stream.Get()))) {
            Release(r);
            return;
        }
    }
    std::uint32_t outputs = 0;
    if (FAILED(reader.GetOutputCount(&outputs))) {
        Release(r);
        return;
    }
    for (std::uint32_t i = 0; i < outputs; ++i) {
        ComPtr<IWMOutputMediaProps> props;
        MediaTypeBlock current;
        if (FAILED(reader.GetOutputProps(i, &props)) || !props || !current.Read(*props)) {
            continue;
        }
        if (!(current.Type()->majortype == WMMEDIATYPE_Audio)) {
            continue;
        }
        // Has to come before the formats are listed, because the setting affects which ones the
        // reader offers.
        SetSetting<std::int32_t>(reader, i, u"EnableDiscreteOutput", WMT_TYPE_BOOL, high_precision ? -1 : 0);
        if (channel_code == 0) {
            WAVEFORMATEX own{};
            if (!current.PcmFields(own)) {
                continue;
            }
            // Code 0 takes its target from the output's current properties; the format loop then
            // matches these two and only looks for more bits.
            r.channels = own.nChannels;
            r.sample_rate = static_cast<std::int32_t>(own.nSamplesPerSec);
        } else if (channel_code != -1 && channel_code != 6 && channel_code != 8) {
            // Any other code, say 2, skips every output, so the open ends with no format chosen
            // and the reader released.
            continue;
        }
        std::uint32_t formats = 0;
        if (FAILED(reader.GetOutputFormatCount(i, &formats))) {
            continue;
        }
        for (std::uint32_t f = 0; f < formats; ++f) {
            ComPtr<IWMOutputMediaProps> format;
            MediaTypeBlock type;
            WAVEFORMATEX w{};
            if (FAILED(reader.GetOutputFormat(i, f, &format)) || !format || !type.Read(*format) ||
                !type.WaveFormat(w)) {
                continue;
            }
            const auto ch = static_cast<std::int32_t>(w.nChannels);
            const auto rate = static_cast<std::int32_t>(w.nSamplesPerSec);
            const auto bits = static_cast<std::int32_t>(w.wBitsPerSample);
            bool choose = false;
            if (channel_code == 0) {
                // Equal depth is accepted: of 16, 24, 16 and 24 bits at the right rate and
                // channels, the fourth format is taken, not the second.
                choose = bits >= r.bits_per_sample && rate == r.sample_rate && ch == r.channels;
                if (choose) {
                    r.bits_per_sample = bits;
                }
            } else if (channel_code == -1) {
                // No value may drop below the last choice: after 2 channels at 96000 Hz and 24
                // bits, 6 channels at 48000 Hz are turned down. The result therefore depends on
                // the listing order.
                choose = ch >= r.channels && rate >= r.sample_rate && bits >= r.bits_per_sample;
            } else {
                // Rate and depth play no part here, so the last format listed with that channel
                // count is kept.
                choose = ch == channel_code;
            }
            if (!choose) {
                continue;
            }
            if (channel_code != 0) {
                r.channels = ch;
                r.sample_rate = rate;
                r.bits_per_sample = bits;
            }
            // The last choice wins, also across outputs.
            r.has_output = true;
            r.output_number = i;
            reader.SetOutputProps(i, format.Get());
        }
    }
    if (!r.has_output) {
        reader.Close();
        Release(r);
        return;
    }
    reader.GetStreamNumberForOutput(r.output_number, &r.stream_number);
    // False asks for decoded samples instead of compressed ones. Protected content only sets the
    // flag; the reader stays open.
    if (reader.SetReadStreamSamples(r.stream_number, false) == NS_E_PROTECTED_CONTENT) {
        r.is_protected = true;
    }
    QueryInterfaceAs(r.sync_reader.Get(), &r.header_info);
    std::uint16_t file = 0;
    WMT_ATTR_DATATYPE type{};
    std::uint64_t duration = 0;
    std::uint16_t length = sizeof duration;
    if (!r.header_info ||
        FAILED(r.header_info->GetAttributeByName(&file, u"Duration", &type,
                                                 reinterpret_cast<std::uint8_t*>(&duration), &length))) {
        duration = 0;
    }
    r.duration = static_cast<std::int64_t>(duration);
}

std::uint32_t wma_duration_cs(const wma_sync_reader& r) {
    // 100-ns units to hundredths: exact integer rounding, a half going to the even neighbour.
    const auto d = static_cast<std::uint64_t>(r.duration);
    // 250000 units give 2 with a rest of 50000 and stay at 2, while 350000 give 3 with the same
    // rest and become 4.
    std::uint64_t q = d / 100000;
    const std::uint64_t rest = d % 100000;
    if (rest > 50000 || (rest == 50000 && (q & 1) != 0)) {
        ++q;
    }
    return static_cast<std::uint32_t>(q);
}

std::int64_t wma_length_frames(const wma_sync_reader& r) {
    if (r.duration <= 0 || r.sample_rate <= 0) {
        return 0;
    }
    constexpr std::int64_t hundredNsPerSecond = 10'000'000;
    // Adding half a second's units rounds to the nearest frame: one frame at 44100 Hz, stored as
    // 227 units, gives 15010700 / 10000000 = 1, where plain truncation of 226 units would give 0.
    return (r.duration * r.sample_rate + hundredNsPerSecond / 2) / hundredNsPerSecond;
}

void wma_format(const wma_sync_reader& r, std::uint16_t& channels, std::uint16_t& bits_per_sample,
                std::uint32_t& sample_rate) {
    channels = static_cast<std::uint16_t>(r.channels);
    bits_per_sample = static_cast<std::uint16_t>(r.bits_per_sample);
    sample_rate = static_cast<std::uint32_t>(r.sample_rate);
}

// `count` is the room wanted on entry and the bytes lent on return. One call never joins two
// samples: with 4096 bytes decoded and 3000 asked for, the calls yield 3000, then 1096, then the
// start of the next sample. A short count is therefore not the end.
void wma_read(wma_sync_reader& r, std::uint8_t*& data, std::uint32_t& count) {
    int empties = 0;  // samples in a row that held no data
    for (;;) {
        if (r.current_sample) {
            std::uint8_t* buffer = nullptr;
            std::uint32_t length = 0;
            if (SUCCEEDED(r.current_sample->GetBufferAndLength(&buffer, &length)) && buffer != nullptr &&
                r.sample_offset < length) {
                const std::uint32_t n = std::min(length - r.sample_offset, count);
                data = buffer + r.sample_offset;
                count = n;
                r.sample_offset += n;
                return;
            }
            r.current_sample.Reset();
            r.sample_offset = 0;
        }
        // Never opened, or opened and closed: no data.
        if (!r.sync_reader || FAILED(r.sync_reader->GetNextSample(r.stream_number, &r.current_sample, nullptr,
                                                                  nullptr, nullptr, nullptr, nullptr))) {
            // The end of the stream and a read error both arrive here and look the same to the
            // caller.
            r.current_sample.Reset();
            break;
        }
        std::uint8_t* buffer = nullptr;
        std::uint32_t length = 0;
        const bool empty = !r.current_sample ||
                           FAILED(r.current_sample->GetBufferAndLength(&buffer, &length)) ||
                           buffer == nullptr || length == 0;
        // A missing sample or an unreadable buffer counts as empty too. The 1001st in a row ends
        // the read, so a stream that yields nothing cannot hold the worker in this loop.
        if (empty && ++empties > kMaxEmptySamples) {
            r.current_sample.Reset();
            break;
        }
    }
    data = nullptr;
    count = 0;
}

void wma_seek(wma_sync_reader& r, std::int64_t hundredths) {
    if (r.sync_reader) {
        // A hundredth is 100000 units of 100 ns, so 150 becomes 15000000, or 1.5 s. The duration
        // of 0 means up to the end of the file.
        r.sync_reader->SetRange(static_cast<std::uint64_t>(hundredths * 100000), 0);
    }
}

void wma_drop_current(wma_sync_reader& r) {
    r.current_sample.Reset();
    // wma_read resets the offset only while it holds a sample, so a stale one left here would skip
    // the start of the next.
    r.sample_offset = 0;
}

std::u16string wma_attribute_text(wma_sync_reader& r, const char16_t* name) {
    if (!r.header_info) {
        return {};
    }
    std::uint16_t file = 0;
    WMT_ATTR_DATATYPE type{};
    std::uint16_t length = 0;
    // Without a buffer the call only reports the value's length in bytes.
    if (FAILED(r.header_info->GetAttributeByName(&file, name, &type, nullptr, &length))) {
        length = 0;
    }
    std::vector<std::uint8_t> value(length);
    if (length == 0 || FAILED(r.header_info->GetAttributeByName(&file, name, &type, value.data(), &length))) {
        return {};
    }
    std::u16string text(std::min<std::size_t>(length, value.size()) / 2, u'\0');
    std::memcpy(text.data(), value.data(), text.size() * 2);
    // Cuts at the first terminator: "Rock" stored in 10 bytes makes 5 units, of which 4 remain.
    return text.substr(0, text.find(u'\0'));
}

void wma_close(wma_sync_reader& r) {
    if (r.sync_reader) {
        // The reader is closed while the stream it reads from still exists.
        r.sync_reader->Close();
    }
    Release(r);
}

}  // namespace norvaly
