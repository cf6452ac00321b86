/*
 * Checks two steps on the way to playback: reading a wave format record into a PcmFormat or
 * refusing it with a SoundError, and scaling raw sample bytes by a gain. Format builds a
 * consistent record, With spoils one field of a copy, and the parameter table feeds both kinds to
 * one test body that compares the returned error. The gain tests turn a volume into a Q16 factor,
 * apply it to byte vectors and compare the bytes that come out.
 */
#include "platform/alsa/PcmFormat.h"

#include <gtest/gtest.h>

#include "platform/alsa/Gain.h"
#include "platform/alsa/SoundSystem.h"

namespace norvaly::platform {
namespace {

// The derived fields always agree with the arguments: stereo 16-bit at 44100 gives a block of 4
// bytes and 176400 bytes per second. A refused case built here alone is therefore refused for an
// argument, not for a mismatch between fields.
WaveFormatExtensible Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t bits) {
    WaveFormatExtensible f{};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    // Multiplying first matters for widths that are not whole bytes: 2 * 12 / 8 is 3, while 12 / 8
    // taken first would give 2.
    f.Format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;
    if (tag == kExtensibleFormatTag) {
        f.Format.cbSize = kExtensibleExtraBytes;
        // Samples and dwChannelMask stay zero, so the extensible cases expected to pass also show
        // that a zero in either is accepted.
        f.SubFormat = kPcmSubFormat;
    }
    return f;
}

TEST(PcmFormat, RecordsHaveTheClassicLayout) {
    EXPECT_EQ(offsetof(WaveFormatEx, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WaveFormatEx, cbSize), 16u);
    // WaveFormatEx must end at byte 18 with no tail padding. Its four-byte members would otherwise
    // round it up to 20 and push Samples along.
    EXPECT_EQ(offsetof(WaveFormatExtensible, Samples), 18u);
    EXPECT_EQ(offsetof(WaveFormatExtensible, dwChannelMask), 20u);
    EXPECT_EQ(offsetof(WaveFormatExtensible, SubFormat), 24u);
    const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kPcmSubFormat.Bytes[i], pcm[i]) << i;
}

struct FormatCase {
    const char* Name;
    WaveFormatExtensible Format;
    SoundError Expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.Name;
}

class PcmFormatCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PcmFormatCases, AcceptsIntegerPcmOnly) {
    PcmFormat pcm;
    // The reader gets a pointer to the embedded base record. For the extensible tag the fields
    // behind it are there too, because the parameter holds the whole extensible record.
    EXPECT_EQ(ReadPcmFormat(&GetParam().Format.Format, pcm), GetParam().Expected);
}

// The record is taken by value, so the change touches a copy. The plain function pointer accepts
// only lambdas without captures.
WaveFormatExtensible With(WaveFormatExtensible f, void (*change)(WaveFormatExtensible&)) {
    change(f);
    return f;
}

// The names become test name suffixes, so they must be unique and purely alphanumeric. In extShort
// the tag promises an extension that cbSize 10 is too small for, which is an invalid argument
// rather than a bad format. In badAlign the block is 3 where 2 * 16 / 8 gives 4.
INSTANTIATE_TEST_SUITE_P(
    Table, PcmFormatCases,
    ::testing::Values(FormatCase{"mono8", Format(WAVE_FORMAT_PCM, 1, 8000, 8), SoundError::None},
                      FormatCase{"stereo16", Format(WAVE_FORMAT_PCM, 2, 44100, 16), SoundError::None},
                      FormatCase{"plain24", Format(WAVE_FORMAT_PCM, 2, 48000, 24), SoundError::None},
                      FormatCase{"ext32x8", Format(kExtensibleFormatTag, 8, 96000, 32), SoundError::None},
                      FormatCase{"ext24validZero", Format(kExtensibleFormatTag, 1, 44100, 24), SoundError::None},
                      FormatCase{"bits12", Format(WAVE_FORMAT_PCM, 2, 44100, 12), SoundError::BadFormat},
                      FormatCase{"channels0", Format(WAVE_FORMAT_PCM, 0, 44100, 16), SoundError::BadFormat},
                      FormatCase{"channels9", Format(kExtensibleFormatTag, 9, 44100, 16), SoundError::BadFormat},
                      FormatCase{"rate0", Format(WAVE_FORMAT_PCM, 2, 0, 16), SoundError::BadFormat},
                      FormatCase{"float", Format(3, 2, 44100, 32), SoundError::BadFormat},
                      FormatCase{"badAlign",
                                 With(Format(WAVE_FORMAT_PCM, 2, 44100, 16),
                                      [](WaveFormatExtensible& f) { f.Format.nBlockAlign = 3; }),
                                 SoundError::BadFormat},
                      FormatCase{"extShort",
                                 With(Format(kExtensibleFormatTag, 2, 44100, 16),
                                      [](WaveFormatExtensible& f) { f.Format.cbSize = 10; }),
                                 SoundError::InvalidArgument},
                      FormatCase{"extNotPcm",
                                 With(Format(kExtensibleFormatTag, 2, 44100, 16),
                                      [](WaveFormatExtensible& f) { f.SubFormat = Guid{}; }),
                                 SoundError::BadFormat}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PcmFormat, MissingRecordIsAnInvalidParameter) {
    PcmFormat pcm;
    EXPECT_EQ(ReadPcmFormat(nullptr, pcm), SoundError::InvalidArgument);
}

TEST(Gain, FullVolumeCopiesEveryByteUnchanged) {
    std::vector<std::uint8_t> in(4096);
    // 37 is odd, so every run of 256 bytes holds each byte value once. 4096 is 1365 * 3 + 1, so at
    // 24 bits the odd last byte must be copied as well.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::uint16_t bits : {8, 16, 24, 32}) {
        std::vector<std::uint8_t> out(in.size());
        ApplyGain(in, out, bits, VolumeToGainQ16(0));
        EXPECT_EQ(out, in) << bits;
    }
}

TEST(Gain, AttenuatesEachSampleWidthAroundItsSilence) {
    const std::uint32_t half = VolumeToGainQ16(-602);  // 10^(-6.02/20) is one half
    EXPECT_NEAR(half, 32768, 20);
    // The samples are scaled by the exact half, so the expected bytes do not depend on how the
    // volume conversion rounds.
    const std::uint32_t exact = 32768;
    struct Case {
        std::uint16_t Bits;
        std::vector<std::uint8_t> In, Out;
    };
    // 8-bit samples are unsigned around 128: 228 is +100, halved to +50, stored as 178. The wider
    // ones are signed and little-endian: the 24-bit maximum 0x7FFFFF halves to 0x3FFFFF, with the
    // fraction dropped.
    const Case cases[] = {
        {8, {228, 28, 128}, {178, 78, 128}},                                               // +100, -100, 0
        {16, {0x00, 0x40, 0x00, 0xC0}, {0x00, 0x20, 0x00, 0xE0}},                          // 16384, -16384
        {24, {0x00, 0x00, 0x80, 0xFE, 0xFF, 0x7F}, {0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x3F}},  // min, max
        {32,
         {0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(c.In.size());
        ApplyGain(c.In, out, c.Bits, exact);
        EXPECT_EQ(out, c.Out) << c.Bits;
    }
}

TEST(Gain, LowestVolumeIsSilenceAndInPlaceWorks) {
    EXPECT_EQ(VolumeToGainQ16(kMinVolume), 0u);
    std::vector<std::uint8_t> samples = {0, 255, 17, 128};
    // Input and output are the same vector, so a sample must be read before its place is written.
    // A gain of 0 gives 128, the 8-bit silence, not 0.
    ApplyGain(samples, samples, 8, 0);
    EXPECT_EQ(samples, std::vector<std::uint8_t>(4, 128));
}

}  // namespace
}  // namespace norvaly::platform
