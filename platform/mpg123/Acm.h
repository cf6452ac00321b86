#pragma once
// One-shot audio format conversion in the shape of the Audio Compression Manager: metrics, format
// suggestion and a conversion stream (open, size, prepare, convert, unprepare, close). The one codec is
// MPEG Layer-3 to 16-bit PCM at the source's rate and channels. Every call returns 0 on success and a
// non-zero code for anything it cannot do.
#include <cstdint>

#include "platform/mpg123/WaveFormat.h"

namespace norvaly::platform {

using MMRESULT = std::uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

constexpr std::uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;

constexpr std::uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr std::uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr std::uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr std::uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

constexpr std::uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr std::uint32_t ACM_STREAMOPENF_ASYNC = 0x00000002;
constexpr std::uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;

constexpr std::uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr std::uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;

constexpr std::uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr std::uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
constexpr std::uint32_t ACM_STREAMCONVERTF_END = 0x00000020;

constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// The value callers put in cbStruct: the header's size in its original 32-bit layout, kept as the
// mark of the header version.
constexpr std::uint32_t ACMSTREAMHEADER_CBSTRUCT = 84;

struct ACMSTREAMHEADER {
    std::uint32_t cbStruct;
    std::uint32_t fdwStatus;
    std::uintptr_t dwUser;
    std::uint8_t* pbSrc;
    std::uint32_t cbSrcLength;
    std::uint32_t cbSrcLengthUsed;
    std::uintptr_t dwSrcUser;
    std::uint8_t* pbDst;
    std::uint32_t cbDstLength;
    std::uint32_t cbDstLengthUsed;
    std::uintptr_t dwDstUser;
    std::uint32_t dwReservedDriver[10];
};

struct AcmStream;
using HACMSTREAM = AcmStream*;
using HACMOBJ = void*;
using HACMDRIVER = void*;

// ACM_METRIC_MAX_SIZE_FORMAT: the largest format block of any codec, as a 32-bit value at `out`.
MMRESULT acmMetrics(HACMOBJ object, std::uint32_t metric, void* out);

// Fills `destination` (`destinationSize` bytes, at least 16) with a complete format that `source`
// converts to; the flags say which fields of `destination` are already fixed.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          std::uint32_t destinationSize, std::uint32_t flags);

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags);

// ACM_STREAMSIZEF_SOURCE: the destination bytes that `input` source bytes need at most, for any stream
// of standard frames at the source's rate. ACM_STREAMSIZEF_DESTINATION: source bytes for that much PCM.
MMRESULT acmStreamSize(HACMSTREAM stream, std::uint32_t input, std::uint32_t* output, std::uint32_t flags);

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);

// Converts the whole source of the header in one synchronous call; cbDstLengthUsed tells how much PCM
// came out. Never writes past cbDstLength.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);

MMRESULT acmStreamClose(HACMSTREAM stream, std::uint32_t flags);

}  // namespace norvaly::platform
