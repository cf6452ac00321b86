/*
 * Runs a decoding session whose whole state sits in a media_session the caller owns. media_open
 * makes a reader over the stream adapter, picks a format among its audio outputs and caches the
 * stream number and duration, from which the format and length queries work. media_read pulls
 * samples into current_sample and hands out pointers into it, sample_offset marking the progress.
 * The routines that need the reader test for it first, so they can follow a failed open or a
 * close.
 */
#include "audio/readers/MediaSession.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace norvaly {

using namespace platform;

namespace {

// Leaves the chosen format, the flags and the duration as they were; media_open clears those by
// assigning a fresh media_session.
void Drop(media_session& r) {
    r.current_sample.clear();
    r.sample_offset = 0;
    r.media_reader.reset();  // before the adapter it reads through
    r.stream_adapter.reset();
}

// Empty samples in a row that media_read accepts before it takes the data as ended.
constexpr int kMaxEmptySamples = 1000;

// Whether `f`, offered by an output, is the better choice for the channel code so far; records it in
// `r` when it is.
bool Choose(media_session& r, std::int32_t channel_code, const WAVEFORMATEX& f) {
    const auto ch = static_cast<std::int32_t>(f.nChannels);
    const auto rate = static_cast<std::int32_t>(f.nSamplesPerSec);
    const auto bits = static_cast<std::int32_t>(f.wBitsPerSample);
    // Code 0 accepts only the rate and channels ChooseFormat stored, and equal depth passes:
    // offers of 16, 32 and 16 bits leave 32 chosen.
    if (channel_code == 0) {
        if (bits < r.bits_per_sample || rate != r.sample_rate || ch != r.channels) {
            return false;
        }
        r.bits_per_sample = bits;
        return true;
    }
    // For -1 all three values must hold or grow: after 2 channels at 48000, an offer of 6 at 44100
    // is refused. For 6 or 8 only the channel count matters.
    const bool better = channel_code == -1
                            ? ch >= r.channels && rate >= r.sample_rate && bits >= r.bits_per_sample
                            : ch == channel_code;
    if (better) {
        r.channels = ch;
        r.sample_rate = rate;
        r.bits_per_sample = bits;
    }
    return better;
}

// Chooses among output `i`'s formats for the channel code; the last choice wins, also across outputs.
void ChooseFormat(media_session& r, std::uint32_t i, bool high_precision, std::int32_t channel_code) {
    MediaReader& reader = *r.media_reader;
    const std::optional<MediaOutput> current = reader.Output(i);
    if (!current || !current->audio) {
        return;
    }
    reader.SetDiscreteOutput(i, high_precision);
    // bits_per_sample is not reset here, so a later output needs at least the depth already
    // chosen.
    if (channel_code == 0) {
        r.channels = current->format.nChannels;
        r.sample_rate = static_cast<std::int32_t>(current->format.nSamplesPerSec);
    } else if (channel_code != -1 && channel_code != 6 && channel_code != 8) {
        return;
    }
    for (const OfferedFormat& offered : reader.Formats(i)) {
        if (!offered.waveFormat || !Choose(r, channel_code, offered.format)) {
            continue;
        }
        r.has_output = true;
        r.output_number = i;
        reader.SetFormat(i, offered.format);
    }
}

}  // namespace

void media_open(media_session& r, TStream& source, bool high_precision, std::int32_t channel_code,
                MediaReaderFactory& factory) {
    // Releases whatever an earlier open left.
    Drop(r);
    // Move assignment replaces stream_adapter before media_reader, so without the Drop above an
    // old adapter would go before its reader.
    r = media_session{};
    r.media_reader = factory.CreateReader();
    if (!r.media_reader) {
        return;
    }
    r.stream_adapter = std::make_unique<TAudioStream>(source);
    MediaReader& reader = *r.media_reader;
    if (!reader.Open(*r.stream_adapter)) {
        r.stream_adapter->Seek(30);
        if (!reader.Open(*r.stream_adapter)) {
            Drop(r);
            return;
        }
    }
    const std::optional<std::uint32_t> outputs = reader.OutputCount();
    if (!outputs) {
        Drop(r);
        return;
    }
    for (std::uint32_t i = 0; i < *outputs; ++i) {
        ChooseFormat(r, i, high_precision, channel_code);
    }
    if (!r.has_output) {
        reader.Close();
        Drop(r);
        return;
    }
    r.stream_number = reader.StreamNumber(r.output_number);
    r.is_protected = reader.IsProtected(r.stream_number);
    r.duration = static_cast<std::int64_t>(reader.Duration().value_or(0));
}

std::uint32_t media_duration_cs(const media_session& r) {
    // 100-ns units to hundredths: exact integer rounding, a half going to the even neighbour.
    const auto d = static_cast<std::uint64_t>(r.duration);
    std::uint64_t q = d / 100000;
    const std::uint64_t rest = d % 100000;
    // 250000 gives q = 2 with a rest of 50000 and stays 2; 350000 gives 3 and goes up to 4.
    if (rest > 50000 || (rest == 50000 && (q & 1) != 0)) {
        ++q;
    }
    return static_cast<std::uint32_t>(q);
}

std::int64_t media_length_frames(const media_session& r) {
    if (r.duration <= 0 || r.sample_rate <= 0) {
        return 0;
    }
    constexpr std::int64_t hundredNsPerSecond = 10'000'000;
    // Adding half the divisor rounds to nearest: one frame at 44100 Hz stored as 226 units gives
    // 9966600, which plain division would turn into 0 frames instead of 1.
    return (r.duration * r.sample_rate + hundredNsPerSecond / 2) / hundredNsPerSecond;
}

void media_format(const media_session& r, std::uint16_t& channels, std::uint16_t& bits_per_sample,
                  std::uint32_t& sample_rate) {
    channels = static_cast<std::uint16_t>(r.channels);
    bits_per_sample = static_cast<std::uint16_t>(r.bits_per_sample);
    sample_rate = static_cast<std::uint32_t>(r.sample_rate);
}

void media_read(media_session& r, std::uint8_t*& data, std::uint32_t& count) {
    int empties = 0;  // samples in a row that held no data
    for (;;) {
        if (r.sample_offset < r.current_sample.size()) {
            const auto length = static_cast<std::uint32_t>(r.current_sample.size());
            // A call never crosses a sample boundary: with 4608 bytes held and 4000 asked, it
            // gives 4000, then 608.
            const std::uint32_t n = std::min(length - r.sample_offset, count);
            data = r.current_sample.data() + r.sample_offset;
            count = n;
            r.sample_offset += n;
            return;
        }
        r.current_sample.clear();
        r.sample_offset = 0;
        // Never opened, or opened and closed: no data.
        std::optional<MediaSample> sample;
        if (r.media_reader) {
            sample = r.media_reader->NextSample(r.stream_number);
        }
        if (!sample) {
            break;
        }
        r.current_sample = std::move(sample->bytes);
        // Without this limit, a reader that kept returning empty samples would hold the loop
        // forever.
        if (r.current_sample.empty() && ++empties > kMaxEmptySamples) {
            break;
        }
    }
    data = nullptr;
    count = 0;
}

void media_seek(media_session& r, std::int64_t hundredths) {
    if (r.media_reader) {
        // Hundredths become 100-ns units: 150 gives 15000000, which is 1.5 seconds.
        r.media_reader->SetRange(static_cast<std::uint64_t>(hundredths * 100000), 0);
    }
}

void media_drop_current(media_session& r) {
    r.current_sample.clear();
    r.sample_offset = 0;
}

std::u16string media_attribute_text(media_session& r, const char16_t* name) {
    if (!r.media_reader) {
        return {};
    }
    const std::u16string text = r.media_reader->Text(name);
    // When there is no null, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find(u'\0'));
}

void media_close(media_session& r) {
    if (r.media_reader) {
        r.media_reader->Close();
    }
    Drop(r);
}

}  // namespace norvaly
