/*
 * Tests the MP3 decoding functions directly: the PCM format derived from a source format, the
 * upper bound on the decoded size, and the decode itself. Convert joins the last two by sizing a
 * buffer from the bound and decoding into it, and the tests compare its bytes with mpg123's
 * reference output. Further tests cover small buffers, data that cannot be decoded, and a change
 * of sample rate midway, which must end the data silently.
 */
#include "platform/mpg123/Mpeg3Decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "tests/platform/mpg123/Mp3Fixtures.h"

namespace norvaly::platform {
namespace {

using test::Fixture;

// The fixed block alignment and extra size are the same for every case, leaving the channels and
// rate as the only differences.
WAVEFORMATEX Mp3Format(std::uint16_t channels, std::uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = 1152;
    f.cbSize = 12;
    return f;
}

// A decode into a destination of exactly the bound's size (or `size`), so that a write past it is caught.
struct Conversion {
    bool decoded = false;
    std::uint64_t destinationSize = 0;
    std::vector<std::uint8_t> pcm;  // the bytes produced
};

// A size of 0 stands for the computed bound. That bound is recorded even when another size is
// used, so a caller can derive a larger buffer from it.
Conversion Convert(std::uint16_t channels, std::uint32_t rate, const std::vector<std::uint8_t>& data,
                   std::uint64_t size = 0) {
    Conversion c;
    c.destinationSize = MaxMpeg3PcmBytes(data.size(), rate, channels);
    std::vector<std::uint8_t> destination(size != 0 ? size : c.destinationSize);
    const Mpeg3DecodeResult r = DecodeMpeg3(data, destination, rate, channels);
    // Also guards the copy below, which would run past the buffer if more were reported than fits.
    EXPECT_LE(r.produced, destination.size());
    c.decoded = r.decodedAny;
    c.pcm.assign(destination.begin(), destination.begin() + static_cast<std::ptrdiff_t>(r.produced));
    return c;
}

TEST(Mpeg3Decoder, LargestFormatFitsTheConvertersBlocks) {
    EXPECT_LE(sizeof(MPEGLAYER3WAVEFORMAT), 129u);
}

TEST(Mpeg3Decoder, ConvertsToSixteenBitPcmAtTheSourcesRateAndChannels) {
    // Differs from the first accepted case only in its tag, so the tag must be what makes it
    // impossible.
    WAVEFORMATEX pcmSource = Mp3Format(2, 44100);
    pcmSource.wFormatTag = WAVE_FORMAT_PCM;
    const struct Case {
        WAVEFORMATEX source;
        bool possible;
    } cases[] = {
        {Mp3Format(2, 44100), true},  {Mp3Format(1, 22050), true},  {Mp3Format(1, 8000), true},
        {Mp3Format(2, 48000), true},  {Mp3Format(2, 44101), false}, {Mp3Format(3, 44100), false},
        {Mp3Format(0, 44100), false}, {pcmSource, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << +c.source.wFormatTag << " " << +c.source.nChannels << " "
                                        << +c.source.nSamplesPerSec);
        const std::optional<WAVEFORMATEX> target = Mpeg3PcmFormat(c.source);
        // Stops the test on a mismatch, so the target is read below only where one was expected.
        ASSERT_EQ(target.has_value(), c.possible);
        if (!target) {
            continue;
        }
        // The unary plus turns each field into a plain integer value, so gtest gets a number and
        // not a reference to a struct member.
        EXPECT_EQ(+target->wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(+target->nChannels, +c.source.nChannels);
        EXPECT_EQ(+target->nSamplesPerSec, +c.source.nSamplesPerSec);
        EXPECT_EQ(+target->wBitsPerSample, 16);
        EXPECT_EQ(+target->nBlockAlign, +c.source.nChannels * 2);
        EXPECT_EQ(+target->nAvgBytesPerSec, +c.source.nSamplesPerSec * +c.source.nChannels * 2);
        // Plain PCM has no extra bytes after the format.
        EXPECT_EQ(+target->cbSize, 0);
    }
}

TEST(Mpeg3Decoder, ConvertsMpegLayer3InWavToWhatMpg123Decodes) {
    const struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
    } cases[] = {{"st44_mp3.wav", 2, 44100}, {"mo22_mp3.wav", 1, 22050}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Only the body of the data chunk is decoded; the rate and channels come from the case,
        // not from the file's fmt chunk.
        const Conversion c = Convert(k.channels, k.rate, test::RiffChunk(Fixture(k.name), "data"));
        ASSERT_TRUE(c.decoded);
        EXPECT_EQ(test::AsSamples16(c.pcm), test::Reference(k.name));
        EXPECT_GE(c.destinationSize, c.pcm.size());
    }
}

TEST(Mpeg3Decoder, DestinationSizeHoldsTheLowestBitRates) {
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
    };
    // Free format at 24 kbit/s: smaller frames than the lowest standard bit rate of MPEG-1 has.
    for (const Case& k : {Case{"low32_st44.mp3", 2, 44100}, Case{"low8_st24.mp3", 2, 24000},
                          Case{"ff24_st44.mp3", 2, 44100}}) {
        SCOPED_TRACE(k.name);
        const Conversion c = Convert(k.channels, k.rate, Fixture(k.name));
        ASSERT_TRUE(c.decoded);
        // At least the whole signal came out (the reference drops the encoder's delay and padding), and
        // twice the room gives nothing more, so nothing was cut.
        EXPECT_GE(c.pcm.size(), test::Fixture(std::string(k.name) + ".ref.raw").size());
        // If the bound had been too small, the larger buffer would give more bytes than the first
        // run.
        const Conversion roomy = Convert(k.channels, k.rate, Fixture(k.name), 2 * c.destinationSize);
        EXPECT_EQ(roomy.pcm, c.pcm);
    }
}

TEST(Mpeg3Decoder, StopsAtTheEndOfASmallDestination) {
    // Room for 2500 stereo frames, which does not fit a whole number of 1152-sample MPEG-1 frames.
    const Conversion c = Convert(2, 44100, test::RiffChunk(Fixture("st44_mp3.wav"), "data"), 10000);
    ASSERT_TRUE(c.decoded);
    // The buffer must be filled completely, not just up to the last whole MPEG frame.
    ASSERT_EQ(c.pcm.size(), 10000u);
    const std::vector<std::int16_t> reference = test::Reference("st44_mp3.wav");
    EXPECT_EQ(test::AsSamples16(c.pcm),
              std::vector<std::int16_t>(reference.begin(), reference.begin() + 5000));
}

TEST(Mpeg3Decoder, RefusesWhatItCannotConvert) {
    std::vector<std::uint8_t> noise(20000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // The remainder is at most 250, so no byte is 0xFF and no frame header can appear.
        noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    }
    EXPECT_FALSE(Convert(2, 44100, noise).decoded);
    // Frames of another rate than the format says are not resampled.
    EXPECT_FALSE(Convert(1, 44100, test::RiffChunk(Fixture("mo22_mp3.wav"), "data")).decoded);
}

TEST(Mpeg3Decoder, SizeBoundPerMpegVersion) {
    // Every frame the smallest legal one, whatever the bit rate (free format included): header and mono
    // side information, 21 bytes for MPEG-1 (1152 frames of PCM), 13 for MPEG-2 and 2.5 (576).
    EXPECT_EQ(MaxMpeg3PcmBytes(21, 44100, 2), 1152u * 4);
    EXPECT_EQ(MaxMpeg3PcmBytes(22, 44100, 2), 2u * 1152 * 4);
    // 104 bytes hold just under five frames of 21, and the bound rounds up.
    EXPECT_EQ(MaxMpeg3PcmBytes(104, 44100, 2), 5u * 1152 * 4);
    EXPECT_EQ(MaxMpeg3PcmBytes(13 * 10, 24000, 1), 10u * 576 * 2);
    // 130 bytes are ten frames of 13, each giving 576 stereo frames of 4 bytes, 23040 in all.
    EXPECT_EQ(MaxMpeg3PcmBytes(13 * 10, 8000, 2), 10u * 576 * 4);
    EXPECT_EQ(MaxMpeg3PcmBytes(0, 44100, 2), 0u);
    // A rate that MPEG audio does not have gives 0 whatever the length.
    EXPECT_EQ(MaxMpeg3PcmBytes(1000, 44000, 2), 0u);
}

// What the code under test writes to the process's stderr.
template <class F>
std::string StderrOf(F&& action) {
    // Earlier buffered output goes to the real stderr before the switch and stays out of the
    // result.
    std::fflush(stderr);
    char path[] = "/tmp/norvaly-stderr-XXXXXX";
    const int capture = ::mkstemp(path);
    EXPECT_GE(capture, 0);
    // This copy is the only way back to the original stderr once descriptor 2 is replaced.
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    action();
    // Pushes the action's buffered output into the file while descriptor 2 still points there.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buffer[512];
    ::lseek(capture, 0, SEEK_SET);
    // Reading starts from the beginning only because of the rewind; the writes had moved the
    // shared offset to the end.
    for (ssize_t n; (n = ::read(capture, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(capture);
    ::unlink(path);
    return text;
}

TEST(Mpeg3Decoder, FramesOfAnotherRateEndTheDataWithoutAWordOnStderr) {
    const std::vector<std::uint8_t> mono22 = test::RiffChunk(Fixture("mo22_mp3.wav"), "data");
    const std::vector<std::uint8_t> stereo44 = Fixture("st44.mp3");
    std::vector<std::uint8_t> joined = mono22;
    joined.insert(joined.end(), stereo44.begin(), stereo44.end());
    std::vector<std::uint8_t> pcm(8 << 20);
    // Declared outside the lambda so that the checks can run after stderr is restored; a failure
    // message is then not captured.
    Mpeg3DecodeResult other;
    Mpeg3DecodeResult partly;
    const std::string text = StderrOf([&] {
        // The frames are 22050 Hz but 44100 is asked for, so nothing may be decoded.
        other = DecodeMpeg3(mono22, pcm, 44100, 1);
        partly = DecodeMpeg3(joined, pcm, 22050, 1);
    });
    EXPECT_EQ(text, "");
    EXPECT_FALSE(other.decodedAny);
    // The 22.05 kHz frames are decoded, and the data ends where the 44.1 kHz ones begin.
    EXPECT_TRUE(partly.decodedAny);
    // Exactly the mono part, at 2 bytes a sample: nothing from the stereo frames is added and
    // nothing of the mono end is lost.
    EXPECT_EQ(partly.produced, test::Reference("mo22_mp3.wav").size() * 2);
}

}  // namespace
}  // namespace norvaly::platform
