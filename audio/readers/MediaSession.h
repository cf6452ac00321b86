#pragma once
// media_session: one media reader opened over a framework stream, with the routines the MP3 input uses:
// open and choose the output format, read decoded data, seek by time, read text attributes, close.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/readers/AudioStream.h"
#include "platform/core/Stream.h"
#include "platform/mpg123/MediaReader.h"

namespace norvaly {

struct media_session {
    std::unique_ptr<TAudioStream> stream_adapter;         // the adapter over the input's stream
    std::unique_ptr<platform::MediaReader> media_reader;  // none when the open failed
    std::vector<std::uint8_t> current_sample;             // the decoded sample being delivered
    std::uint32_t sample_offset = 0;                      // bytes of current_sample delivered
    std::uint16_t stream_number = 0;                      // of the chosen audio output
    std::uint32_t output_number = 0;                      // index of the chosen audio output
    bool has_output = false;                              // an audio output format was chosen
    bool is_protected = false;                            // the reader refused protected content
    std::int32_t channels = 0;
    std::int32_t sample_rate = 0;
    std::int32_t bits_per_sample = 0;
    std::int64_t duration = 0;  // in 100-ns units; 0 when it cannot be read
};

// Opens a reader made by `factory` over `source` and chooses an output format. channel_code: 0 the
// output's own rate and channels at the highest bit depth, 6 or 8 that many channels, -1 the most of
// everything. The outcome is in media_reader, has_output and is_protected. `source` must outlive the
// open reader.
void media_open(media_session& reader, platform::TStream& source, bool high_precision,
                std::int32_t channel_code,
                platform::MediaReaderFactory& factory = platform::DefaultMediaReaderFactory());

// duration in hundredths of a second, rounded to the nearest (halves to even).
std::uint32_t media_duration_cs(const media_session& reader);

// The length in frames at the output's rate, from the 100-ns duration (exact at every audio rate:
// a frame lasts longer than 100 ns); 0 when the duration is unknown.
std::int64_t media_length_frames(const media_session& reader);

void media_format(const media_session& reader, std::uint16_t& channels, std::uint16_t& bits_per_sample,
                  std::uint32_t& sample_rate);

// A pointer into the current sample and the bytes available there, at most `count`; none and 0 at the end.
// The data stays valid until the next media_read, media_seek or media_close.
void media_read(media_session& reader, std::uint8_t*& data, std::uint32_t& count);

// Reads from `hundredths` of a second on; the rest of the current sample comes first.
void media_seek(media_session& reader, std::int64_t hundredths);

// Lets the rest of the current sample go, so that the next media_read starts at the position sought.
void media_drop_current(media_session& reader);

// The file attribute's text up to its first null, empty when it is missing.
std::u16string media_attribute_text(media_session& reader, const char16_t* name);

void media_close(media_session& reader);

}  // namespace norvaly
