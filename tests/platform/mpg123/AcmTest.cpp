/*
 * Drives the ACM calls, from format suggestion to stream close, and the MP3 decoding functions
 * with fixture files, and compares the PCM with reference decodes by mpg123. Tests that need
 * converted data go through Convert, which runs the calls in their required order and hands back
 * the result, the size asked for and the bytes written. The handle and header test makes its calls
 * one at a time, because it needs them missing or out of order. The decoder tests at the end call
 * the size bound and the decode directly, with stderr captured around the decode.
 */
#include "platform/mpg123/Acm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "platform/mpg123/Mpeg3Decoder.h"
#include "tests/platform/mpg123/Mp3Fixtures.h"

namespace norvaly::platform {
namespace {

using test::Fixture;

// Only the channels and the rate vary between formats; the block alignment and the extra size stay
// fixed, so a refusal in a test can be traced to the argument that was changed.
WAVEFORMATEX Mp3Format(std::uint16_t channels, std::uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = 1152;
    f.cbSize = 12;
    return f;
}

// Copies no more than the struct holds, so the codec's extra bytes after it are dropped, and a
// field that a short chunk lacks stays zero.
WAVEFORMATEX FmtChunk(const std::vector<std::uint8_t>& wav) {
    const std::vector<std::uint8_t> fmt = test::RiffChunk(wav, "fmt ");
    WAVEFORMATEX f{};
    std::memcpy(&f, fmt.data(), std::min(fmt.size(), sizeof f));
    return f;
}

// The whole sequence the wave converter runs; the destination is exactly the size asked for, so that
// a write past it is caught.
struct Conversion {
    // Starts as an error, so a Conversion that never reached a call cannot pass for a success.
    MMRESULT result = MMSYSERR_ERROR;
    // Stays 0 when the suggestion or the open is refused, since the size is asked for only on an
    // open stream.
    std::uint32_t destinationSize = 0;
    std::vector<std::uint8_t> pcm;  // cbDstLengthUsed bytes
};

// The result is that of the first refused step among suggest, open and convert, or success if none
// refused. The other calls are checked with EXPECT, because gtest's ASSERT macros work only in
// functions returning void. A sizeLimit of 0 means the size the stream asks for.
Conversion Convert(const WAVEFORMATEX& source, std::vector<std::uint8_t> data, std::uint32_t sizeLimit = 0) {
    Conversion c;
    WAVEFORMATEX target{};
    // The suggest flag fixes only the tag, so the codec fills in the rate, channels and sample
    // width that the open below then relies on.
    target.wFormatTag = WAVE_FORMAT_PCM;
    // MMSYSERR_NOERROR is zero, so any other result takes this branch and returns with empty pcm.
    if ((c.result =
             acmFormatSuggest(nullptr, &source, &target, sizeof target, ACM_FORMATSUGGESTF_WFORMATTAG))) {
        return c;
    }
    HACMSTREAM stream = nullptr;
    if ((c.result =
             acmStreamOpen(&stream, nullptr, &source, &target, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME))) {
        return c;
    }
    // Asks how many destination bytes this much source can need. It is an upper bound, so the
    // conversion may use fewer.
    EXPECT_EQ(acmStreamSize(stream, static_cast<std::uint32_t>(data.size()), &c.destinationSize,
                            ACM_STREAMSIZEF_SOURCE),
              MMSYSERR_NOERROR);
    const std::uint32_t size = sizeLimit != 0 ? sizeLimit : c.destinationSize;
    // Allocated at exactly this size, with no slack as a vector's capacity might have, so a memory
    // checker sees a write even one byte past the end.
    auto destination = std::make_unique<std::uint8_t[]>(size);
    ACMSTREAMHEADER header{};
    // The struct size has to be set before the prepare call, which refuses a header with a wrong
    // one.
    header.cbStruct = ACMSTREAMHEADER_CBSTRUCT;
    header.pbSrc = data.data();
    header.cbSrcLength = static_cast<std::uint32_t>(data.size());
    header.pbDst = destination.get();
    header.cbDstLength = size;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    // Replaces the successful open result, so from here on the caller sees the outcome of the
    // conversion itself.
    c.result = acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    EXPECT_LE(header.cbDstLengthUsed, size);
    // Only the bytes reported as used are kept. They are copied out here because the destination
    // is freed on return.
    c.pcm.assign(destination.get(), destination.get() + header.cbDstLengthUsed);
    // The header is released while its stream is still open; after the close the handle would be
    // refused.
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    return c;
}

// The format size has to cover a whole MPEGLAYER3WAVEFORMAT yet fit in 129 bytes, the block size
// the suggestion test also uses. Metric 1 must be refused.
TEST(Acm, LargestFormatFitsTheConvertersBlocks) {
    std::uint32_t size = 0;
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
    EXPECT_GE(size, sizeof(MPEGLAYER3WAVEFORMAT));
    EXPECT_LE(size, 129u);
    EXPECT_NE(acmMetrics(nullptr, 1, &size), MMSYSERR_NOERROR);
}

TEST(Acm, SuggestsSixteenBitPcmAtTheSourcesRateAndChannels) {
    struct Case {
        WAVEFORMATEX source;
        std::uint32_t size;
        MMRESULT result;
    };
    // Equal to an accepted format except for the tag, so only the tag can be the reason for its
    // refusal.
    WAVEFORMATEX pcmSource = Mp3Format(2, 44100);
    pcmSource.wFormatTag = WAVE_FORMAT_PCM;
    // The size is what the caller claims for the target. 16 bytes, the format without cbSize, is
    // the smallest accepted here, and 15 is refused although the source is fine.
    const Case cases[] = {
        {Mp3Format(2, 44100), 129, MMSYSERR_NOERROR},   {Mp3Format(1, 22050), 129, MMSYSERR_NOERROR},
        {Mp3Format(1, 8000), 18, MMSYSERR_NOERROR},     {Mp3Format(2, 48000), 16, MMSYSERR_NOERROR},
        {Mp3Format(2, 44101), 129, ACMERR_NOTPOSSIBLE}, {Mp3Format(3, 44100), 129, ACMERR_NOTPOSSIBLE},
        {Mp3Format(0, 44100), 129, ACMERR_NOTPOSSIBLE}, {pcmSource, 129, ACMERR_NOTPOSSIBLE},
        {Mp3Format(2, 44100), 15, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.wFormatTag << " " << c.source.nChannels << " "
                                        << c.source.nSamplesPerSec << " " << c.size);
        // Zero-filled and always 129 bytes, whatever size the call is told, so that stray writes
        // show up as nonzero bytes afterwards.
        std::uint8_t block[129] = {};
        // Sets the tag through its low byte, as the tag is the first field and little-endian; the
        // high byte is already zero.
        block[0] = WAVE_FORMAT_PCM;
        ASSERT_EQ(acmFormatSuggest(nullptr, &c.source, reinterpret_cast<WAVEFORMATEX*>(block), c.size,
                                   ACM_FORMATSUGGESTF_WFORMATTAG),
                  c.result);
        if (c.result != MMSYSERR_NOERROR) {
            continue;
        }
        WAVEFORMATEX target{};
        // Copies just the 16 bytes that every accepted case has room for, so cbSize is left out of
        // the comparison.
        std::memcpy(&target, block, 16);
        EXPECT_EQ(target.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(target.nChannels, c.source.nChannels);
        EXPECT_EQ(target.nSamplesPerSec, c.source.nSamplesPerSec);
        EXPECT_EQ(target.wBitsPerSample, 16);
        EXPECT_EQ(target.nBlockAlign, c.source.nChannels * 2);
        // For 44100 Hz stereo this is 44100 * 2 * 2 = 176400 bytes a second.
        EXPECT_EQ(target.nAvgBytesPerSec, c.source.nSamplesPerSec * c.source.nChannels * 2);
        // Nothing is written past the size given.
        for (std::uint32_t i = std::min<std::uint32_t>(c.size, 18); i < sizeof block; ++i) {
            EXPECT_EQ(block[i], 0) << i;
        }
    }
    // A fixed field that the codec cannot honour.
    const WAVEFORMATEX mp3 = Mp3Format(2, 44100);
    // The second flag makes the 8-bit width binding as well, so the codec must refuse instead of
    // changing it to 16.
    WAVEFORMATEX wanted{};
    wanted.wFormatTag = WAVE_FORMAT_PCM;
    wanted.wBitsPerSample = 8;
    EXPECT_EQ(acmFormatSuggest(nullptr, &mp3, &wanted, sizeof wanted,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE),
              ACMERR_NOTPOSSIBLE);
}

TEST(Acm, ConvertsMpegLayer3InWavToWhatMpg123Decodes) {
    for (const char* name : {"st44_mp3.wav", "mo22_mp3.wav"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> wav = Fixture(name);
        // The source format comes from the file's own fmt chunk here, not from Mp3Format, so a
        // real header is put through the calls.
        const Conversion c = Convert(FmtChunk(wav), test::RiffChunk(wav, "data"));
        ASSERT_EQ(c.result, MMSYSERR_NOERROR);
        EXPECT_EQ(test::AsSamples16(c.pcm), test::Reference(name));
        EXPECT_GE(c.destinationSize, c.pcm.size());
    }
}

TEST(Acm, DestinationSizeHoldsTheLowestBitRates) {
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
    };
    // Free format at 24 kbit/s: smaller frames than the lowest standard bit rate of MPEG-1 has.
    for (const Case& k : {Case{"low32_st44.mp3", 2, 44100}, Case{"low8_st24.mp3", 2, 24000},
                          Case{"ff24_st44.mp3", 2, 44100}}) {
        SCOPED_TRACE(k.name);
        // These are bare MP3 files without a RIFF header, so the format is built by hand from the
        // case.
        const Conversion c = Convert(Mp3Format(k.channels, k.rate), Fixture(k.name));
        ASSERT_EQ(c.result, MMSYSERR_NOERROR);
        // At least the whole signal came out (the reference drops the encoder's delay and padding), and
        // twice the room gives nothing more, so nothing was cut.
        EXPECT_GE(c.pcm.size(), test::Fixture(std::string(k.name) + ".ref.raw").size());
        // The same input with double the space. Equal output shows that the first run ended
        // because the data did, not because the destination was full.
        const Conversion roomy =
            Convert(Mp3Format(k.channels, k.rate), Fixture(k.name), 2 * c.destinationSize);
        EXPECT_EQ(roomy.pcm, c.pcm);
    }
}

TEST(Acm, StopsAtTheEndOfASmallDestination) {
    const std::vector<std::uint8_t> wav = Fixture("st44_mp3.wav");
    // 10000 bytes are 5000 samples, or 2500 stereo frames, which is not a whole number of MPEG-1
    // frames of 1152. Running out of room is still a success, and the output must be filled to the
    // last byte.
    const Conversion c = Convert(FmtChunk(wav), test::RiffChunk(wav, "data"), 10000);
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    ASSERT_EQ(c.pcm.size(), 10000u);
    const std::vector<std::int16_t> reference = test::Reference("st44_mp3.wav");
    EXPECT_EQ(test::AsSamples16(c.pcm),
              std::vector<std::int16_t>(reference.begin(), reference.begin() + 5000));
}

TEST(Acm, RefusesWhatItCannotConvert) {
    const WAVEFORMATEX mp3 = Mp3Format(2, 44100);
    // The values run from 0 to 250 (0, 138, 25 and so on), so the byte 0xFF that begins every MPEG
    // frame header never occurs and no frame can be found.
    std::vector<std::uint8_t> noise(20000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    }
    // The format itself is acceptable, so the refusal comes from the conversion, after the stream
    // was opened.
    EXPECT_EQ(Convert(mp3, noise).result, ACMERR_NOTPOSSIBLE);
    // Frames of another rate than the format says are not resampled.
    const std::vector<std::uint8_t> wav22 = Fixture("mo22_mp3.wav");
    EXPECT_EQ(Convert(Mp3Format(1, 44100), test::RiffChunk(wav22, "data")).result, ACMERR_NOTPOSSIBLE);

    // A destination the codec does not make, and flags it does not do.
    WAVEFORMATEX pcm{};
    // Consistent 16-bit stereo whose only conflict with the source is the rate, half of 44100.
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = 2;
    pcm.nSamplesPerSec = 22050;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = 4;
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, &mp3, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    // A refused open must leave the caller's handle null.
    EXPECT_EQ(stream, nullptr);
    // Now the rate matches, so the flag alone can cause the next refusal.
    pcm.nSamplesPerSec = 44100;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, &mp3, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_ASYNC),
              MMSYSERR_INVALFLAG);
    // A query only asks whether the conversion is possible, so it needs no place for a handle. The
    // average byte rate is still zero here and is accepted.
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &mp3, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
              MMSYSERR_NOERROR);
}

// The order matters: the header must still be unprepared for the first checks, and the last ones
// need the handle after its close.
TEST(Acm, StreamHandlesAndHeadersAreChecked) {
    const WAVEFORMATEX mp3 = Mp3Format(1, 22050);
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatSuggest(nullptr, &mp3, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG),
              MMSYSERR_NOERROR);
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, nullptr, &mp3, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> data = test::RiffChunk(Fixture("mo22_mp3.wav"), "data");
    std::vector<std::uint8_t> out(1000);
    ACMSTREAMHEADER header{};
    header.cbStruct = ACMSTREAMHEADER_CBSTRUCT;
    header.pbSrc = data.data();
    header.cbSrcLength = static_cast<std::uint32_t>(data.size());
    header.pbDst = out.data();
    header.cbDstLength = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
    // The bad headers are copies, so each differs from the good one in a single field and the
    // original stays unprepared.
    ACMSTREAMHEADER wrongSize = header;
    wrongSize.cbStruct = sizeof(ACMSTREAMHEADER) + 1;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &wrongSize, 0), MMSYSERR_INVALPARAM);
    ACMSTREAMHEADER empty = header;
    empty.cbSrcLength = 0;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &empty, 0), MMSYSERR_INVALPARAM);
    // No prepare has succeeded on this header, so there is nothing to undo and the call must say
    // so.
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    // A closed handle is refused everywhere.
    std::uint32_t size = 0;
    EXPECT_EQ(acmStreamSize(stream, 100, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_INVALHANDLE);
    // The header is unprepared too, but the bad handle has to be reported, so the handle is
    // checked first.
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE);
}

TEST(Mpeg3Decoder, SizeBoundPerMpegVersion) {
    // Every frame the smallest legal one, whatever the bit rate (free format included): header and mono
    // side information, 21 bytes for MPEG-1 (1152 frames of PCM), 13 for MPEG-2 and 2.5 (576).
    EXPECT_EQ(MaxMpeg3PcmBytes(21, 44100, 2), 1152u * 4);
    // One byte more than a single smallest frame already counts as two, because the bound rounds
    // up.
    EXPECT_EQ(MaxMpeg3PcmBytes(22, 44100, 2), 2u * 1152 * 4);
    // 104 / 21 is just under 5, so it rounds up to 5 frames.
    EXPECT_EQ(MaxMpeg3PcmBytes(104, 44100, 2), 5u * 1152 * 4);
    EXPECT_EQ(MaxMpeg3PcmBytes(13 * 10, 24000, 1), 10u * 576 * 2);
    EXPECT_EQ(MaxMpeg3PcmBytes(13 * 10, 8000, 2), 10u * 576 * 4);
    EXPECT_EQ(MaxMpeg3PcmBytes(0, 44100, 2), 0u);
    // 44000 is not an MPEG sample rate, so the bound is 0 although there is data.
    EXPECT_EQ(MaxMpeg3PcmBytes(1000, 44000, 2), 0u);
}

// What the code under test writes to the process's stderr.
template <class F>
std::string StderrOf(F&& action) {
    // Text already buffered is flushed to the real stderr first, or it would land in the capture.
    std::fflush(stderr);
    // A writable array, because mkstemp replaces the X's with the name it picked.
    char path[] = "/tmp/norvaly-stderr-XXXXXX";
    const int capture = ::mkstemp(path);
    EXPECT_GE(capture, 0);
    // Keeps the original stderr reachable, since dup2 closes what descriptor 2 referred to.
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    action();
    // Has to come before descriptor 2 is restored, or buffered text would miss the capture.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buffer[512];
    ::lseek(capture, 0, SEEK_SET);
    // Descriptor 2 shared its file offset with capture, so the rewind is needed before reading.
    // The loop ends at end of file or on an error.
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
    // The mono frames must come first, as the decoder is expected to keep what precedes the change
    // and stop there.
    joined.insert(joined.end(), stereo44.begin(), stereo44.end());
    std::vector<std::uint8_t> pcm(8 << 20);
    Mpeg3DecodeResult other;
    Mpeg3DecodeResult partly;
    const std::string text = StderrOf([&] {
        // Both decodes write into the same buffer, which is fine because only their flags and byte
        // counts are compared.
        other = DecodeMpeg3(mono22, pcm, 44100, 1);
        partly = DecodeMpeg3(joined, pcm, 22050, 1);
    });
    EXPECT_EQ(text, "");
    EXPECT_FALSE(other.decodedAny);
    // The 22.05 kHz frames are decoded, and the data ends where the 44.1 kHz ones begin.
    EXPECT_TRUE(partly.decodedAny);
    // The reference counts 16-bit samples and produced counts bytes, hence the factor of 2.
    EXPECT_EQ(partly.produced, test::Reference("mo22_mp3.wav").size() * 2);
}

}  // namespace
}  // namespace norvaly::platform
