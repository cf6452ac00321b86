#pragma once
// A media reader: opened over a byte source, it lists its outputs and the PCM formats each can deliver,
// takes a chosen format, hands out decoded samples, seeks by time and reports file attributes by name.
// Made by a MediaReaderFactory, so that tests can supply their own; the default one decodes MPEG
// Layer III audio through libmpg123.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WaveFormat.h"

namespace norvaly::platform {

// The bytes a media reader reads its file through; the program supplies it over its own streams.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes into `buffer`; 0 at the end or when reading failed.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
    // To `position` bytes from the start.
    virtual void Seek(std::uint64_t position) = 0;
    virtual std::uint64_t Size() = 0;
};

// One output of a reader, in its current format.
struct MediaOutput {
    bool audio = true;  // false: video, script or another kind of media
    WAVEFORMATEX format{};
};

// One format an output offers.
struct OfferedFormat {
    WAVEFORMATEX format{};
    bool waveFormat = true;  // false: the format is described by another kind of block than a wave format
};

// A decoded sample; it owns its bytes, so that it stays readable across seeks and later samples.
struct MediaSample {
    std::vector<std::uint8_t> bytes;
    std::uint64_t time = 0;  // 100-ns units from the file's start
};

class MediaReader {
  public:
    virtual ~MediaReader() = default;

    // False when `source` holds nothing this reader plays, or the reader is open already. `source`
    // must outlive the open reader.
    virtual bool Open(ByteSource& source) = 0;
    virtual void Close() = 0;

    // None when the reader is not open.
    virtual std::optional<std::uint32_t> OutputCount() const = 0;
    // None for an output that is not there.
    virtual std::optional<MediaOutput> Output(std::uint32_t output) const = 0;
    virtual std::vector<OfferedFormat> Formats(std::uint32_t output) const = 0;
    // Output in one of the offered formats from the next sample on; false for any other format.
    virtual bool SetFormat(std::uint32_t output, const WAVEFORMATEX& format) = 0;
    // Offers formats beyond 16 bits (and channel layouts beyond stereo where the file has them).
    virtual void SetDiscreteOutput(std::uint32_t output, bool on) = 0;
    virtual std::uint16_t StreamNumber(std::uint32_t output) const = 0;
    // Protected content cannot be decoded by this program.
    virtual bool IsProtected(std::uint16_t stream) const = 0;

    // The next decoded sample of `stream`; none at the end of the data, on a decoding error or when
    // the reader is not open.
    virtual std::optional<MediaSample> NextSample(std::uint16_t stream) = 0;
    // Reads from `start` (100-ns units) on, for `duration` (0: to the end).
    virtual void SetRange(std::uint64_t start, std::uint64_t duration) = 0;

    // The file's length in 100-ns units; none when it is not known.
    virtual std::optional<std::uint64_t> Duration() const = 0;
    // A text attribute of the file ("Title", "Author", ...); empty when it has none.
    virtual std::u16string Text(std::u16string_view name) const = 0;
};

class MediaReaderFactory {
  public:
    virtual ~MediaReaderFactory() = default;
    // None when no reader can be made.
    virtual std::unique_ptr<MediaReader> CreateReader() = 0;
};

// The system's factory: MPEG Layer III audio (with ID3 tags) decoded by libmpg123.
MediaReaderFactory& DefaultMediaReaderFactory();

}  // namespace norvaly::platform
