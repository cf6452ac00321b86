#pragma once
// Plain types of the sound-device layer: result codes, device ids, PCM format descriptions and the
// buffer description. The format structs keep the byte layout of the classic wave-format records
// (18 and 40 bytes), because callers build them field by field and compare sizes.
#include <array>
#include <cstdint>

#include "platform/core/WaveFormat.h"

namespace norvaly::platform {

// 32-bit result code; 0 is success, failures have the top bit set.
using HResult = std::int32_t;

constexpr HResult MakeHResult(std::uint32_t code) {
    return static_cast<HResult>(code);
}

inline constexpr HResult DS_OK = 0;
inline constexpr HResult DSERR_GENERIC = MakeHResult(0x80004005u);
inline constexpr HResult DSERR_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HResult DSERR_INVALIDPARAM = MakeHResult(0x80070057u);
inline constexpr HResult DSERR_ALLOCATED = MakeHResult(0x8878000Au);
inline constexpr HResult DSERR_CONTROLUNAVAIL = MakeHResult(0x8878001Eu);
inline constexpr HResult DSERR_INVALIDCALL = MakeHResult(0x88780032u);
inline constexpr HResult DSERR_PRIOLEVELNEEDED = MakeHResult(0x88780046u);
inline constexpr HResult DSERR_BADFORMAT = MakeHResult(0x88780064u);
inline constexpr HResult DSERR_NODRIVER = MakeHResult(0x88780078u);
inline constexpr HResult DSERR_BUFFERLOST = MakeHResult(0x88780096u);

inline constexpr bool Succeeded(HResult hr) {
    return hr >= 0;
}
inline constexpr bool Failed(HResult hr) {
    return hr < 0;
}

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

// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr Guid KSDATAFORMAT_SUBTYPE_PCM =
    Guid::FromParts(0x00000001u, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});

inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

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

// Handle of the window a device's cooperative level is set for; 0 is none.
using WindowHandle = std::uintptr_t;

inline constexpr std::uint32_t DSSCL_NORMAL = 1;
inline constexpr std::uint32_t DSSCL_PRIORITY = 2;
inline constexpr std::uint32_t DSSCL_EXCLUSIVE = 3;
inline constexpr std::uint32_t DSSCL_WRITEPRIMARY = 4;

inline constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr std::uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr std::uint32_t DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr std::uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr std::uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

inline constexpr std::uint32_t DSBPLAY_LOOPING = 0x00000001;

inline constexpr std::uint32_t DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr std::uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;

inline constexpr std::uint32_t DSBSIZE_MIN = 4;
inline constexpr std::uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

inline constexpr std::int32_t DSBVOLUME_MIN = -10000;
inline constexpr std::int32_t DSBVOLUME_MAX = 0;

// What CreateSoundBuffer is asked for: a primary buffer (no size, no format) or a secondary ring.
struct SoundBufferDesc {
    std::uint32_t dwSize = sizeof(SoundBufferDesc);
    std::uint32_t dwFlags = 0;
    std::uint32_t dwBufferBytes = 0;
    std::uint32_t dwReserved = 0;
    const WaveFormatEx* lpwfxFormat = nullptr;  // not owned; may be the head of a WaveFormatExtensible
    Guid guid3DAlgorithm{};
};

}  // namespace norvaly::platform
