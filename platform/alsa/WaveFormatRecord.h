#pragma once
// The wave-format records the sound output describes a ring's PCM with: the plain 18-byte record and the
// 40-byte extensible one (more than two channels, or 24-bit samples), in their file layout, and the
// 16-byte ids that devices and the extensible sub-format use.
#include <array>
#include <cstdint>

#include "platform/core/WaveFormat.h"

namespace norvaly::platform {

// 16-byte identifier in the little-endian byte order of the classic GUID record.
struct Guid {
    std::array<std::uint8_t, 16> Bytes{};

    static constexpr Guid FromParts(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                                    std::array<std::uint8_t, 8> d4) {
        Guid g;
        for (int i = 0; i < 4; ++i)
            g.Bytes[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
        for (int i = 0; i < 2; ++i)
            g.Bytes[4 + i] = static_cast<std::uint8_t>(d2 >> (8 * i));
        for (int i = 0; i < 2; ++i)
            g.Bytes[6 + i] = static_cast<std::uint8_t>(d3 >> (8 * i));
        for (int i = 0; i < 8; ++i)
            g.Bytes[8 + i] = d4[i];
        return g;
    }
    constexpr bool IsNull() const {
        for (auto b : Bytes)
            if (b != 0)
                return false;
        return true;
    }
    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// The integer PCM sub-format of an extensible record: {00000001-0000-0010-8000-00AA00389B71}.
inline constexpr Guid kPcmSubFormat =
    Guid::FromParts(0x00000001u, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});

inline constexpr std::uint16_t kExtensibleFormatTag = 0xFFFE;

using WaveFormatEx = WAVEFORMATEX;

#pragma pack(push, 1)
struct WaveFormatExtensible {
    WaveFormatEx Format;
    union {
        std::uint16_t wValidBitsPerSample;
        std::uint16_t wSamplesPerBlock;
        std::uint16_t wReserved;
    } Samples;
    std::uint32_t dwChannelMask;
    Guid SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatExtensible) == 40);
inline constexpr std::uint16_t kExtensibleExtraBytes = sizeof(WaveFormatExtensible) - sizeof(WaveFormatEx);

}  // namespace norvaly::platform
