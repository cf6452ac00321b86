/*
 * Turns the payload of one ADPCM block into 16-bit PCM, for IMA and MS coding in mono and stereo.
 * The four decoders share one plan: cut the count to what the payload and the output hold, write
 * the samples the header already carries, then feed 4-bit codes through ImaCodeStep or MsCodeStep,
 * which advance the channel state. That state is a local copy, so calls may come in any order. The
 * IMA decoders return samples or frames, the MS decoders bytes.
 */
#include "audio/readers/AdpcmDecoders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace norvaly {

namespace {

// Stores byte by byte or through memcpy, so p needs no alignment; -2 becomes FE FF on either byte
// order.
inline void StoreLE16(std::uint8_t* p, std::int16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        const auto u = static_cast<std::uint16_t>(v);
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
    }
}

// A header step index above 88 would index past StepTable; such a damaged block starts at 88.
inline TImaChannelState Sanitized(TImaChannelState s) {
    if (s.StepIndex > ImaMaxStepIndex)
        s.StepIndex = ImaMaxStepIndex;
    return s;
}

// Decodes a left and a right 4-byte group (8 codes each) into `frames` frames. The two channels are
// stepped side by side: their chains are independent, so the processor can overlap them.
inline void DecodeImaGroups(TImaChannelState& l, TImaChannelState& r, const std::uint8_t* left,
                            const std::uint8_t* right, std::uint8_t* out, std::uint32_t frames) {
    for (std::uint32_t k = 0; k < frames; ++k) {
        // Even frames take the low nibble and odd frames the high one: frame 5 reads byte 2,
        // shifted by 4.
        const unsigned shift = (k & 1) * 4;
        StoreLE16(out + 4 * k, ImaCodeStep(l, (left[k >> 1] >> shift) & 15));
        StoreLE16(out + 4 * k + 2, ImaCodeStep(r, (right[k >> 1] >> shift) & 15));
    }
}

// Widens one channel's header state to 32 bits for MsCodeStep. Delta goes in as the header gave
// it; the floor of 16 applies only to the deltas derived after the first code.
inline TMsChannel MsChannel(const TMsState& st, std::span<const TMsCoefPair> coefs, int ch) {
    TMsCoefPair pair;
    if (st.Predictor[ch] < coefs.size()) {
        pair = coefs[st.Predictor[ch]];
    } else if (!coefs.empty()) {
        pair = coefs[0];
    }
    TMsChannel c;
    c.Coef1 = pair.Coef1;
    c.Coef2 = pair.Coef2;
    c.Delta = st.Delta[ch];
    c.Sample1 = st.Sample1[ch];
    c.Sample2 = st.Sample2[ch];
    return c;
}

}  // namespace

std::uint32_t ImaSamplesPerBlock(std::uint32_t blockAlign, std::uint32_t channels) {
    const std::uint32_t header = 4 * channels;
    // Also keeps the unsigned subtractions below from wrapping.
    if (channels == 0 || blockAlign < header)
        return 0;
    // The header holds one sample per channel, hence the + 1. A mono byte is two samples, while 8
    // stereo bytes are 8 frames: 1024 bytes mono and 2048 bytes stereo both give 2041.
    return channels == 2 ? (blockAlign - 8) + 1 : 2 * (blockAlign - 4) + 1;
}

std::uint32_t DecodeImaMono(TImaChannelState state, std::span<const std::uint8_t> payload,
                            std::span<std::uint8_t> out) {
    const std::size_t capacity = out.size() / 2;
    if (capacity == 0)
        return 0;
    // One sample of room is kept for the header, and only whole bytes are decoded: room for 10
    // samples takes 4 bytes and writes 9.
    const std::size_t bytes = std::min(payload.size(), (capacity - 1) / 2);
    TImaChannelState s = Sanitized(state);
    std::uint8_t* o = out.data();
    StoreLE16(o, s.Predictor);
    o += 2;
    const std::uint8_t* in = payload.data();
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned byte = in[i];
        StoreLE16(o, ImaCodeStep(s, byte & 15));
        StoreLE16(o + 2, ImaCodeStep(s, byte >> 4));
        o += 4;
    }
    return static_cast<std::uint32_t>(2 * bytes + 1);
}

std::uint32_t DecodeImaStereo(TImaChannelState left, TImaChannelState right,
                              std::span<const std::uint8_t> payload, std::span<std::uint8_t> out) {
    const std::size_t capacity = out.size() / 4;
    if (capacity == 0)
        return 0;
    // A payload byte is worth one frame, so n and done count both bytes read and frames written
    // after the header frame.
    const std::size_t n = std::min(payload.size(), capacity - 1);
    TImaChannelState l = Sanitized(left);
    TImaChannelState r = Sanitized(right);
    std::uint8_t* o = out.data();
    StoreLE16(o, l.Predictor);
    StoreLE16(o + 2, r.Predictor);
    o += 4;
    const std::uint8_t* in = payload.data();
    std::size_t done = 0;
    // Whole group pairs: 8 frames from 4 left bytes and the 4 right bytes after them.
    for (; done + 8 <= n; done += 8) {
        DecodeImaGroups(l, r, in + done, in + done + 4, o + 4 * done, 8);
    }
    if (done < n) {
        std::uint8_t tail[8] = {};
        // Bounded by the payload, not by n, because the right codes lie 4 bytes past the left
        // ones. With 16 payload bytes and room for 13 frames, n is 12: the tail takes bytes 8 to
        // 15, and its 4 frames use bytes 8, 9, 12 and 13.
        std::memcpy(tail, in + done, std::min<std::size_t>(8, payload.size() - done));
        const auto frames = static_cast<std::uint32_t>(n - done);
        DecodeImaGroups(l, r, tail, tail + 4, o + 4 * done, frames);
    }
    return static_cast<std::uint32_t>(n + 1);
}

std::uint32_t DecodeMsMono(const TMsState& state, std::span<const TMsCoefPair> coefs,
                           std::uint32_t samplesPerBlock, std::span<const std::uint8_t> payload,
                           std::span<std::uint8_t> out) {
    const std::size_t capacity = out.size() / 2;
    // Both header samples must fit, and the subtractions of 2 below must not wrap.
    if (samplesPerBlock < 2 || capacity < 2)
        return 0;
    // An odd samplesPerBlock loses its last sample: 7 gives 2 bytes, so 6 samples.
    const std::size_t bytes =
        std::min({static_cast<std::size_t>((samplesPerBlock - 2) / 2), payload.size(), (capacity - 2) / 2});
    TMsChannel c = MsChannel(state, coefs, 0);
    std::uint8_t* o = out.data();
    // Sample2 is the older of the two, so it is played first.
    StoreLE16(o, state.Sample2[0]);
    StoreLE16(o + 2, state.Sample1[0]);
    o += 4;
    const std::uint8_t* in = payload.data();
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned byte = in[i];
        StoreLE16(o, MsCodeStep(c, byte >> 4));
        StoreLE16(o + 2, MsCodeStep(c, byte & 15));
        o += 4;
    }
    // In bytes: 500 samples per block need 249 payload bytes and give 1000.
    return static_cast<std::uint32_t>(2 * (2 + 2 * bytes));
}

std::uint32_t DecodeMsStereo(const TMsState& state, std::span<const TMsCoefPair> coefs,
                             std::uint32_t samplesPerBlock, std::span<const std::uint8_t> payload,
                             std::span<std::uint8_t> out) {
    const std::size_t capacity = out.size() / 4;
    if (samplesPerBlock < 2 || capacity < 2)
        return 0;
    // Each byte is a whole frame here, so the count is not halved as in mono.
    const std::size_t bytes =
        std::min({static_cast<std::size_t>(samplesPerBlock - 2), payload.size(), capacity - 2});
    TMsChannel l = MsChannel(state, coefs, 0);
    TMsChannel r = MsChannel(state, coefs, 1);
    std::uint8_t* o = out.data();
    StoreLE16(o, state.Sample2[0]);
    StoreLE16(o + 2, state.Sample2[1]);
    StoreLE16(o + 4, state.Sample1[0]);
    StoreLE16(o + 6, state.Sample1[1]);
    o += 8;
    const std::uint8_t* in = payload.data();
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned byte = in[i];
        StoreLE16(o, MsCodeStep(l, byte >> 4));
        StoreLE16(o + 2, MsCodeStep(r, byte & 15));
        o += 4;
    }
    return static_cast<std::uint32_t>(4 * (2 + bytes));
}

}  // namespace norvaly
