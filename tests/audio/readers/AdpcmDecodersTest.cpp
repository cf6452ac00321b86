/*
 * Checks the IMA and MS ADPCM decoders against worked values, first one code at a time and then in
 * whole blocks. The single-step functions change the channel state passed to them, so the tests
 * compare both the returned sample and the state left behind. The stereo IMA tests then use that
 * same step function as the reference for frames too deep in a block to write out by hand. The
 * remaining cases cover block sizes, short payloads, out-of-range header values and small output
 * areas.
 */
#include "audio/readers/AdpcmDecoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norvaly {
namespace {

// Views decoded bytes as 16-bit samples in the host's byte order. The bytes must hold at least
// count * 2, since nothing here checks the length. Stereo output stays interleaved: frame f has
// its left sample at 2 * f and its right at 2 * f + 1.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::vector<std::int16_t> s(count);
    std::memcpy(s.data(), bytes.data(), count * 2);
    return s;
}

// The predictor number in a block's header picks one of these pairs. They are in units of 1/256,
// so {256, 0} repeats the last sample and {512, -256} continues a straight line through the last
// two.
const std::vector<TMsCoefPair> StandardCoefs = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

struct ImaStepCase {
    std::int16_t predictor;
    std::uint8_t stepIndex;
    unsigned code;
    std::int16_t sample;
    std::uint8_t nextIndex;
};

TEST(ImaCodeStep, FollowsTheStepAndIndexRules) {
    const ImaStepCase cases[] = {
        {0, 0, 7, 11, 8},              // diff = 0 + 7 + 3 + 1
        {0, 0, 0, 0, 0},               // diff 0, index held at 0
        {0, 0, 8, 0, 0},               // negated zero
        {0, 0, 15, -11, 8},            //
        {100, 10, 4, 121, 12},         // step 19: 19 >> 3 + 19
        {32760, 88, 7, 32767, 88},     // upper clamp, index held at 88
        {-32760, 88, 15, -32767, 88},  // lower clamp is -32767
        {-32767, 0, 8, -32767, 0},
    };
    // The returned sample must also become the new predictor, because the next code builds on it.
    // An error in the stored state would otherwise show only one code later.
    for (const auto& c : cases) {
        TImaChannelState s{c.predictor, c.stepIndex};
        EXPECT_EQ(ImaCodeStep(s, c.code), c.sample)
            << c.predictor << "/" << int(c.stepIndex) << "/" << c.code;
        EXPECT_EQ(s.Predictor, c.sample);
        EXPECT_EQ(s.StepIndex, c.nextIndex);
    }
}

struct MsStepCase {
    TMsCoefPair pair;
    std::int32_t delta, sample1, sample2;
    unsigned code;
    std::int16_t sample;
    std::int32_t nextDelta;
};

TEST(MsCodeStep, PredictsAdaptsAndClamps) {
    // First row: the prediction is 100 * 256 / 256 = 100, and code 7 adds 7 * 16, giving 212. Only
    // then does delta adapt, to 16 * 614 / 256 = 38, so the sample uses the old delta. In the row
    // that wraps, the sum becomes -2^31, which after the division is clamped to -32768.
    const MsStepCase cases[] = {
        {{256, 0}, 16, 100, 0, 7, 212, 38},
        {{460, -208}, 16, -3, 0, 0, -5, 16},      // -1380 / 256 toward zero: -5, not -6
        {{0, 0}, 16, 0, 0, 8, -128, 48},          // code 8 is -8; delta 16 * 768 / 256
        {{0, 0}, 30000, 0, 0, 8, -32768, 24464},  // 90000 cut to 16 bits
        {{0, 0}, 20000, 0, 0, 8, -32768, 16},     // 60000 cut to -5536, floored at 16
        {{0, 0}, 16, 0, 0, 0, 0, 16},             // 14 floored at 16
        {{512, -256}, 1000, 32000, 0, 7, 32767, 2398},
        {{-32768, -32768}, 16, -32768, -32768, 0, -32768, 16},  // 2^31 wraps in 32 bits
        {{256, 0}, -100, 0, 0, 1, -100, 16},  // a negative header delta is used as it stands
    };
    for (const auto& c : cases) {
        TMsChannel ch{c.pair.Coef1, c.pair.Coef2, c.delta, c.sample1, c.sample2};
        EXPECT_EQ(MsCodeStep(ch, c.code), c.sample) << c.delta << "/" << c.code;
        EXPECT_EQ(ch.Delta, c.nextDelta) << c.delta << "/" << c.code;
        EXPECT_EQ(ch.Sample1, c.sample);
        // The history shifts by one: the former newest sample becomes the older one.
        EXPECT_EQ(ch.Sample2, c.sample1);
    }
}

TEST(ImaDecoder, MonoTakesTheLowNibbleFirst) {
    std::vector<std::uint8_t> out(6);
    const std::uint8_t payload[] = {0x07};
    // The IMA decoders return frames, not bytes: one from the header and two from the payload
    // byte.
    ASSERT_EQ(DecodeImaMono({0, 0}, payload, out), 3u);
    // header sample, code 7 -> 11 (index 8, step 16), code 0 -> 11 + 2
    EXPECT_EQ(Samples(out, 3), (std::vector<std::int16_t>{0, 11, 13}));
}

TEST(ImaDecoder, StereoAlternatesFourByteGroups) {
    std::vector<std::uint8_t> payload(16, 0);
    payload[0] = 0x70;   // left codes 0, 7
    payload[4] = 0x07;   // right codes 7, 0
    payload[8] = 0x01;   // left code 8
    payload[12] = 0x0F;  // right code 8
    // 16 payload bytes are two pairs of four-byte groups. Each group holds 8 codes for one
    // channel, so there are 16 frames plus the header's, at 4 bytes each.
    std::vector<std::uint8_t> out(17 * 4);
    ASSERT_EQ(DecodeImaStereo({0, 0}, {1000, 0}, payload, out), 17u);
    const auto s = Samples(out, 34);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 1000);
    EXPECT_EQ(s[2], 0);     // frame 1 left: code 0
    EXPECT_EQ(s[3], 1011);  // frame 1 right: code 7
    EXPECT_EQ(s[4], 11);    // frame 2 left: code 7
    EXPECT_EQ(s[5], 1013);  // frame 2 right: code 0 with step 16
    // Frame 9 comes from the second group pair (left code 1, right code 15), after six zero codes.
    TImaChannelState l{11, 8}, r{1013, 7};
    // The states start as they stand after frame 2, so six zero codes bring them to frame 8. A
    // zero code is not neutral: it still adds an eighth of the step and lowers the index.
    for (int k = 0; k < 6; ++k) {
        ImaCodeStep(l, 0);
        ImaCodeStep(r, 0);
    }
    EXPECT_EQ(s[2 * 8], l.Predictor);
    EXPECT_EQ(s[2 * 8 + 1], r.Predictor);
    // This call also advances the reference state, so it must follow the frame 8 checks.
    EXPECT_EQ(s[2 * 9], ImaCodeStep(l, 1));
    EXPECT_EQ(s[2 * 9 + 1], ImaCodeStep(r, 15));
}

TEST(ImaDecoder, StereoPartialGroupIsCompletedWithZeroCodes) {
    std::vector<std::uint8_t> payload(12, 0x77);
    // There is room for 15 frames although only 13 are due, so the marker bytes show whether the
    // decoder fills the missing half group's frames and then stops.
    std::vector<std::uint8_t> out(13 * 4 + 8, 0xAA);
    ASSERT_EQ(DecodeImaStereo({0, 0}, {0, 0}, payload, out), 13u);
    const auto s = Samples(out, 26);
    // Right bytes 12..15 are missing: the right channel's frames 9..12 come from zero codes.
    TImaChannelState l{0, 0}, r{0, 0};
    for (int f = 1; f <= 12; ++f) {
        EXPECT_EQ(s[2 * f], ImaCodeStep(l, 7)) << f;
        EXPECT_EQ(s[2 * f + 1], ImaCodeStep(r, f <= 8 ? 7 : 0)) << f;
    }
    EXPECT_EQ(out[13 * 4], 0xAA);  // nothing written past the frames it reported
}

TEST(ImaDecoder, HeaderStepIndexAbove88StartsAt88) {
    std::vector<std::uint8_t> out(6);
    const std::uint8_t payload[] = {0x00};
    ASSERT_EQ(DecodeImaMono({0, 200}, payload, out), 3u);
    // At index 88 the step is 32767, and code 0 adds only step >> 3, which is 4095.
    EXPECT_EQ(Samples(out, 3)[1], 32767 >> 3);
}

struct BlockSizeCase {
    std::uint32_t channels, blockAlign, frames;
};

TEST(ImaDecoder, BlockSizesGiveTheirSampleCounts) {
    // Frames are the payload bytes times two codes, divided by the channels, plus the header's
    // frame: (2048 - 8) * 2 / 2 + 1 = 2041. The block of 4 bytes is a bare mono header and still
    // gives one frame.
    const BlockSizeCase cases[] = {{1, 256, 505}, {2, 2048, 2041}, {2, 512, 505}, {1, 1024, 2041}, {1, 4, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ImaSamplesPerBlock(c.blockAlign, c.channels), c.frames);
        const std::uint32_t header = 4 * c.channels;
        std::vector<std::uint8_t> payload(c.blockAlign - header, 0x3C);
        std::vector<std::uint8_t> out(c.frames * 2 * c.channels);
        const auto n = c.channels == 2 ? DecodeImaStereo({0, 0}, {0, 0}, payload, out)
                                       : DecodeImaMono({0, 0}, payload, out);
        EXPECT_EQ(n, c.frames) << c.blockAlign;
    }
    EXPECT_EQ(ImaSamplesPerBlock(7, 2), 0u);  // smaller than its header
}

TEST(MsDecoder, MonoTakesTheHighNibbleFirst) {
    TMsState st;
    st.Predictor[0] = 0;
    st.Delta[0] = 16;
    st.Sample1[0] = 100;
    st.Sample2[0] = 0;
    const std::uint8_t payload[] = {0x70, 0xFF};
    std::vector<std::uint8_t> out(8);
    // Unlike the IMA decoders, the MS decoders return bytes. Two of the four samples come from the
    // header, so only the first payload byte is used and 0xFF must leave no trace.
    ASSERT_EQ(DecodeMsMono(st, StandardCoefs, 4, payload, out), 8u);
    EXPECT_EQ(Samples(out, 4), (std::vector<std::int16_t>{0, 100, 212, 212}));
}

TEST(MsDecoder, StereoCarriesOneFramePerByte) {
    TMsState st;
    st.Predictor[0] = 0;
    st.Predictor[1] = 2;  // (0, 0): no prediction
    st.Delta[0] = 16;
    st.Delta[1] = 20;
    st.Sample1[0] = 100;
    st.Sample1[1] = 7;
    st.Sample2[0] = -1;
    st.Sample2[1] = -2;
    const std::uint8_t payload[] = {0x79};
    std::vector<std::uint8_t> out(12);
    ASSERT_EQ(DecodeMsStereo(st, StandardCoefs, 3, payload, out), 12u);
    // Sample2 frame, Sample1 frame, then high nibble 7 left and low nibble 9 (-7) right.
    EXPECT_EQ(Samples(out, 6), (std::vector<std::int16_t>{-1, -2, 100, 7, 212, -140}));
}

TEST(MsDecoder, SamplesPerBlockSetsTheCount) {
    TMsState st;
    st.Delta[0] = st.Delta[1] = 16;
    // A stereo block has a 14-byte header. The 2034 bytes left give one frame each, and the two
    // header frames make 2036, or 8144 bytes.
    std::vector<std::uint8_t> payload(2048 - 14, 0x12);
    std::vector<std::uint8_t> out(16384);
    EXPECT_EQ(DecodeMsStereo(st, StandardCoefs, 2036, payload, out), 8144u);
    EXPECT_EQ(DecodeMsMono(st, StandardCoefs, 1013, payload, out), 2u * 1012);  // odd S: S - 1
    EXPECT_EQ(DecodeMsMono(st, StandardCoefs, 1012, payload, out), 2u * 1012);
    // Two samples are just the header's pair, with no code read. One is odd and rounds down to
    // nothing.
    EXPECT_EQ(DecodeMsMono(st, StandardCoefs, 2, payload, out), 4u);
    EXPECT_EQ(DecodeMsMono(st, StandardCoefs, 1, payload, out), 0u);
}

TEST(MsDecoder, PredictorBeyondTheCoefficientsUsesTheFirstPair) {
    TMsState st;
    st.Delta[0] = 16;
    st.Sample1[0] = 100;
    const std::uint8_t payload[] = {0x70};
    std::vector<std::uint8_t> first(8), beyond(8), none(8);
    // The three calls share one state, so equal results also need the decoder to leave the
    // caller's state as it was.
    DecodeMsMono(st, StandardCoefs, 4, payload, first);
    st.Predictor[0] = 200;
    DecodeMsMono(st, StandardCoefs, 4, payload, beyond);
    DecodeMsMono(st, {}, 4, payload, none);
    EXPECT_EQ(first, beyond);
    // With no coefficients at all the prediction is 0, so code 7 gives 7 * 16 = 112 and code 0
    // gives 0.
    EXPECT_EQ(Samples(none, 4), (std::vector<std::int16_t>{0, 100, 112, 0}));
}

TEST(AdpcmDecoders, NeverWritePastTheOutputOrReadPastThePayload) {
    std::vector<std::uint8_t> payload(100, 0x5A);
    TMsState st;
    // The odd sizes end inside a sample or a frame, where a decoder that checks room only at the
    // start of a write would spill into the four marker bytes.
    for (std::size_t room : {0u, 1u, 2u, 3u, 5u, 9u, 21u}) {
        std::vector<std::uint8_t> out(room + 4, 0xEE);
        std::span<std::uint8_t> area(out.data(), room);
        const auto ima = DecodeImaMono({0, 0}, payload, area);
        EXPECT_LE(ima * 2, room);
        const auto imaStereo = DecodeImaStereo({0, 0}, {0, 0}, payload, area);
        EXPECT_LE(imaStereo * 4, room);
        EXPECT_LE(DecodeMsMono(st, StandardCoefs, 500, payload, area), room);
        EXPECT_LE(DecodeMsStereo(st, StandardCoefs, 500, payload, area), room);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + room, out.end()),
                  std::vector<std::uint8_t>(4, 0xEE));
    }
    // A payload shorter than S needs: only what is there is decoded.
    std::vector<std::uint8_t> out(16384);
    // Ten bytes give ten frames, and the header adds two, each of 4 bytes.
    EXPECT_EQ(DecodeMsStereo(st, StandardCoefs, 2036, std::span(payload).first(10), out), 4u * 12);
}

}  // namespace
}  // namespace norvaly
