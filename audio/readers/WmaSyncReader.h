#pragma once
// wma_sync_reader: one media sync reader opened over a framework stream, with the routines the MP3 input
// uses: open and choose the output format, read decoded data, seek by time, read text attributes, close.
#include <cstdint>
#include <string>

#include "audio/readers/AudioStream.h"
#include "platform/core/Stream.h"
#include "platform/mpg123/SyncReader.h"

namespace norvaly {

struct wma_sync_reader {
    platform::ComPtr<TAudioStream> stream_adapter;          // the adapter over the input's stream
    platform::ComPtr<platform::IWMSyncReader> sync_reader;  // none when the open failed
    platform::ComPtr<platform::INSSBuffer> current_sample;  // the decoded sample being delivered
    platform::ComPtr<platform::IWMHeaderInfo> header_info;  // for attributes
    std::uint32_t sample_offset = 0;                        // bytes of current_sample delivered
    platform::ComPtr<platform::IStream> source_stream;      // stream_adapter as the reader sees it
    std::uint16_t stream_number = 0;                        // of the chosen audio output
    std::uint32_t output_number = 0;                        // index of the chosen audio output
    bool has_output = false;                                // an audio output format was chosen
    bool is_protected = false;                              // the runtime refused protected content
    std::int32_t channels = 0;
    std::int32_t sample_rate = 0;
    std::int32_t bits_per_sample = 0;
    std::int64_t duration = 0;  // "Duration" in 100-ns units; 0 when it cannot be read
};

// Opens a reader made by `factory` over `source` and chooses an output format. channel_code: 0 the
// output's own rate and channels at the highest bit depth, 6 or 8 that many channels, -1 the most of
// everything. The outcome is in sync_reader, has_output and is_protected. `source` must outlive the
// open reader.
void wma_open(wma_sync_reader& reader, platform::TStream& source, bool high_precision,
              std::int32_t channel_code,
              platform::SyncReaderFactory& factory = platform::DefaultSyncReaderFactory());

// duration in hundredths of a second, rounded to the nearest (halves to even).
std::uint32_t wma_duration_cs(const wma_sync_reader& reader);

// The length in frames at the output's rate, from the 100-ns duration (exact at every audio rate:
// a frame lasts longer than 100 ns); 0 when the duration is unknown.
std::int64_t wma_length_frames(const wma_sync_reader& reader);

void wma_format(const wma_sync_reader& reader, std::uint16_t& channels, std::uint16_t& bits_per_sample,
                std::uint32_t& sample_rate);

// A pointer into the current sample and the bytes available there, at most `count`; none and 0 at the end.
// The data stays valid until the next wma_read, wma_seek or wma_close.
void wma_read(wma_sync_reader& reader, std::uint8_t*& data, std::uint32_t& count);

// Reads from `hundredths` of a second on; the rest of the current sample comes first.
void wma_seek(wma_sync_reader& reader, std::int64_t hundredths);

// Lets the rest of the current sample go, so that the next wma_read starts at the position sought.
void wma_drop_current(wma_sync_reader& reader);

// The file attribute's text, empty when it is missing.
std::u16string wma_attribute_text(wma_sync_reader& reader, const char16_t* name);

void wma_close(wma_sync_reader& reader);

}  // namespace norvaly
