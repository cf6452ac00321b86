#pragma once
// IMA (DVI) ADPCM and MS ADPCM block decoders of the WAV reader.
//
// Each decoder turns the payload of one block into interleaved 16-bit signed little-endian PCM,
// starting from the state that the block's header gave. Nothing carries over from one block to the
// next, so any block can be decoded on its own. The decoders never read past the payload span nor
// write past the output span: counts that would not fit are cut to what does.
#include <array>
#include <cstdint>
#include <span>

namespace norvaly {

// Step sizes of IMA/DVI ADPCM, indexed by the step index 0..88.
inline constexpr std::array<std::int32_t, 89> StepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index adjustment by IMA code.
inline constexpr std::array<std::int32_t, 16> IndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                            -1, -1, -1, -1, 2, 4, 6, 8};

// MS ADPCM delta adaptation factors (in 1/256) by code.
inline constexpr std::array<std::int16_t, 16> AdaptTable = {230, 230, 230, 230, 307, 409, 512, 614,
                                                            768, 614, 512, 409, 307, 230, 230, 230};

inline constexpr std::int32_t ImaMaxStepIndex = 88;
// Largest number of coefficient pairs kept from an MS ADPCM format chunk.
inline constexpr std::size_t MsMaxCoefPairs = 32;

// Per-channel IMA state: the current sample and the index into StepTable.
struct TImaChannelState {
    std::int16_t Predictor = 0;
    std::uint8_t StepIndex = 0;
};

// MS ADPCM state of both channels, in the field order of a stereo block header; index 0 is the left
// (or only) channel. The natural layout is the header's 14 bytes.
struct TMsState {
    std::uint8_t Predictor[2] = {0, 0};
    std::int16_t Delta[2] = {0, 0};
    std::int16_t Sample1[2] = {0, 0};
    std::int16_t Sample2[2] = {0, 0};
};
static_assert(sizeof(TMsState) == 14);

struct TMsCoefPair {
    std::int16_t Coef1 = 0;
    std::int16_t Coef2 = 0;
};

// One IMA code step: updates the channel state and returns the new sample. The sample is clamped to
// -32767..32767 (not -32768) and the step index to 0..88 after its adjustment. The step index must
// already be within 0..88 (the block readers clamp the header's value).
inline std::int16_t ImaCodeStep(TImaChannelState& s, unsigned code) {
    const std::int32_t step = StepTable[s.StepIndex];
    std::int32_t diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    if (code & 8)
        diff = -diff;
    std::int32_t p = s.Predictor + diff;
    if (p > 32767)
        p = 32767;
    if (p < -32767)
        p = -32767;
    s.Predictor = static_cast<std::int16_t>(p);
    std::int32_t i = s.StepIndex + IndexTable[code & 15];
    if (i < 0)
        i = 0;
    if (i > ImaMaxStepIndex)
        i = ImaMaxStepIndex;
    s.StepIndex = static_cast<std::uint8_t>(i);
    return s.Predictor;
}

// Working state of one MS ADPCM channel.
struct TMsChannel {
    std::int32_t Coef1 = 0;
    std::int32_t Coef2 = 0;
    std::int32_t Delta = 0;
    std::int32_t Sample1 = 0;
    std::int32_t Sample2 = 0;
};

// One MS ADPCM code step: returns the new sample and updates delta and history. The prediction is
// divided by 256 toward zero, in 32-bit arithmetic (a sum that overflows wraps, as 32-bit registers
// would); the new delta is cut to 16 bits and floored at 16.
inline std::int16_t MsCodeStep(TMsChannel& ch, unsigned code) {
    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(ch.Sample1 * ch.Coef1) +
                                               static_cast<std::uint32_t>(ch.Sample2 * ch.Coef2));
    const std::int32_t signedCode = static_cast<std::int32_t>(code & 15) - ((code & 8) ? 16 : 0);
    std::int32_t pred = sum / 256 + ch.Delta * signedCode;
    if (pred > 32767)
        pred = 32767;
    if (pred < -32768)
        pred = -32768;
    std::int32_t delta = static_cast<std::int16_t>((ch.Delta * AdaptTable[code & 15]) / 256);
    if (delta < 16)
        delta = 16;
    ch.Delta = delta;
    ch.Sample2 = ch.Sample1;
    ch.Sample1 = pred;
    return static_cast<std::int16_t>(pred);
}

// Samples (mono) or frames (stereo) one IMA block of `blockAlign` bytes decodes to; 0 when the block
// is smaller than its header.
std::uint32_t ImaSamplesPerBlock(std::uint32_t blockAlign, std::uint32_t channels);

// Decodes a mono IMA payload: the header sample, then two codes per byte, low nibble first.
// Returns the number of samples written (2 × payload bytes + 1 when the output has room).
std::uint32_t DecodeImaMono(TImaChannelState state, std::span<const std::uint8_t> payload,
                            std::span<std::uint8_t> out);

// Decodes a stereo IMA payload made of 4-byte groups, left then right. A payload that is not a whole
// number of 8-byte group pairs is completed with zero bytes. Returns the number of frames written
// (payload bytes + 1 when the output has room).
std::uint32_t DecodeImaStereo(TImaChannelState left, TImaChannelState right,
                              std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);

// Decodes a mono MS payload for `samplesPerBlock` S: the two header samples, then (S - 2) div 2 bytes,
// high nibble first. `coefs` are the pairs the file supplied; a predictor beyond them uses pair 0
// (or (0, 0) when there is none). Returns the number of bytes written.
std::uint32_t DecodeMsMono(const TMsState& state, std::span<const TMsCoefPair> coefs,
                           std::uint32_t samplesPerBlock, std::span<const std::uint8_t> payload,
                           std::span<std::uint8_t> out);

// Decodes a stereo MS payload: the two header frames, then S - 2 bytes of one frame each (high nibble
// left, low nibble right). Returns the number of bytes written.
std::uint32_t DecodeMsStereo(const TMsState& state, std::span<const TMsCoefPair> coefs,
                             std::uint32_t samplesPerBlock, std::span<const std::uint8_t> payload,
                             std::span<std::uint8_t> out);

}  // namespace norvaly
