#pragma once
// The RIFF/WAVE header scan of the WAV reader: which kind of content a file holds, its format fields
// and where its sample data starts.
//
// The scan works on the first bytes of the stream (ScanPrefixBytes of them, fewer for a shorter
// stream) and never reads outside them; it asks for at most HeaderScanLimit bytes before it gives up.
#include "audio/readers/AdpcmDecoders.h"

#include <array>
#include <cstdint>
#include <span>

namespace norvaly {

// The kinds of WAV content; the values are stored in one byte.
enum TWaveKind : std::uint8_t {
    wkNone = 0,
    wkPcm = 1,
    wkImaAdpcm = 2,
    wkMsAdpcm = 3,
    wkMpegLayer3 = 4,
    wkFloat = 5,
    wkExtensiblePcm = 6,
    wkExtensibleFloat = 7,
};

struct TImaFormat {
    std::uint16_t BlockAlign = 0;
    std::uint16_t SamplesPerBlock = 0;
    std::uint32_t TotalFrames = 0;
    TImaChannelState ImaState[2];
};

struct TMsFormat {
    std::uint16_t BlockAlign = 0;
    std::uint16_t SamplesPerBlock = 0;
    std::uint32_t TotalFrames = 0;
    // Pairs kept from the format chunk: the file's count, at most MsMaxCoefPairs.
    std::uint16_t CoefCount = 0;
    std::array<TMsCoefPair, MsMaxCoefPairs> Coefs{};
};

// Bytes the scan may ask for before the data chunk's size field ends.
inline constexpr std::int64_t HeaderScanLimit = 8192;
// Largest format chunk body kept; a larger one makes the file not valid.
inline constexpr std::uint32_t HeaderAreaBytes = 4096;
// Bytes of the stream the scan needs at most: the scan limit, one kept format body and the two
// 4-byte fields around it.
inline constexpr std::size_t ScanPrefixBytes = HeaderScanLimit + HeaderAreaBytes + 16;

struct TWaveHeader {
    TWaveKind SourceKind = wkNone;
    std::int32_t BitsPerSample = 0;
    std::int32_t Channels = 0;
    std::int32_t SampleRate = 0;
    // Data chunk size for the PCM and float kinds; 0 for the others (their length is elsewhere).
    std::int64_t PcmBytes = 0;
    // Offset of the first sample byte from the start of the scan.
    std::uint16_t DataStart = 0;
    TImaFormat ImaFormat;
    TMsFormat MsFormat;
};

// Four bytes match a four-character tag when each byte equals the character or differs from it by
// exactly 32 either way (modulo 256): any letter case, and 0x00 or 0x40 for a space.
bool TagEquals(std::span<const std::uint8_t, 4> bytes, const char (&tag)[5]);

// Scans `prefix`, the first bytes of a stream of `streamBytes` bytes (counted from where the scan
// starts). Bytes beyond `prefix` read as zero; with a prefix of min(streamBytes, ScanPrefixBytes)
// bytes this gives the same result as reading the stream itself. SourceKind is wkNone when the
// stream is not a WAV file this reader understands.
TWaveHeader ParseWaveHeader(std::span<const std::uint8_t> prefix, std::int64_t streamBytes);

}  // namespace norvaly
