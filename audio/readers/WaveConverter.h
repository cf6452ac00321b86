#pragma once
// TWaveConverter: turns the compressed audio of a WAV file into PCM in one conversion call, in memory.
// The stream's contents (the held data) are the compressed data after LoadWave and the PCM after
// Convert; SaveWave writes them out as a canonical PCM WAV file. Used once per opening of an MPEG
// Layer-3 WAV file, on the thread that opens it.
#include <array>
#include <cstdint>

#include "platform/core/MemoryStream.h"
#include "platform/mpg123/WaveFormat.h"

namespace norvaly {

class TWaveConverter : public platform::TMemoryStream {
  public:
    // A WAVEFORMATEX with its extension bytes.
    static constexpr std::uint32_t FormatBlockBytes = 129;
    struct TFormatBlock {
        std::array<std::uint8_t, FormatBlockBytes> Bytes{};
        platform::WAVEFORMATEX* Format() { return reinterpret_cast<platform::WAVEFORMATEX*>(Bytes.data()); }
    };
    // SaveWave's result when writing failed (MCIERR_FILE_WRITE).
    static constexpr std::int32_t FileWriteError = 286;

    TWaveConverter();

    // Takes the last "fmt " chunk into SourceFormat and the last non-empty "data" chunk as the held data,
    // from a stream that starts exactly with "RIFF" and "WAVE"; loads nothing from any other. Result 0.
    std::int32_t LoadWave(platform::TStream& Source);
    // Converts the held data from SourceFormat (MPEG Layer-3) to TargetFormat (its 16-bit PCM, see
    // platform::Mpeg3PcmFormat); false, with the held data as it was, when the formats do not match that
    // or no frame decodes.
    bool Convert();
    // Writes the held data as a PCM WAV file (44-byte header) into Dest from its position; 0, or
    // FileWriteError when writing failed.
    std::int32_t SaveWave(platform::TMemoryStream& Dest);

    std::uint32_t FormatSizeLimit = 0;  // largest codec format block, at most FormatBlockBytes
    TFormatBlock SourceFormat;          // the format of the held data
    TFormatBlock TargetFormat;          // the format to convert to
};

}  // namespace norvaly
